// The approval records: read and written one by one and together, with the
// check that the card written is the caller's.
#include <cstdio>

#include "card/approval_codec.h"
#include "card/approvals.h"
#include "card/tests/periphery_world.h"

namespace chip::testing {
namespace {

using ApprovalsTest = PeripheryTest;

// Takes away nothing but the probed file, so the manual number and the approval records in file
// 0x12 can still be read and written.
sim::UserCardImage CardWithoutOldFile(const std::string& manualNo = "370100000001") {
  sim::UserCardImage card = CardWithManualNo(manualNo);
  card.files.erase({Df::Df0A, 0x0F});  // the probe of the outpatient file fails
  return card;
}

// Four entries go in and three are stored, since record 0xA5 is compared with a pack of the first
// three. The manual number "anything" does no harm, because a card that answers the probe is
// written without comparing it.
TEST_F(ApprovalsTest, TransplantsWriteTheFirstThreeAtOnceOnACardThatAnswersTheProbe) {
  Open();
  ReadPerson();
  std::vector<TransplantInfo> entries = {Transplant("H0000001", kDate20240301),
                                         Transplant("H0000002", kDate20200101),
                                         Transplant("H0000003", kDate20100101),
                                         Transplant("H0000004", kDate20100101)};
  std::string manual = "anything";
  const auto before = simulator->card().image().files;
  ASSERT_EQ(0, WriteTransplantInfo(1, &manual, &entries, &message)) << message;
  EXPECT_EQ(golden::WriteTransplants(), Trace());
  EXPECT_EQ(PackTransplants(entries.data(), 3), Record(Df::Df0A, 0x12, 0xA5));
  auto after = simulator->card().image().files;
  // Puts the one record that should differ back to its old value. After that the loop can demand
  // equality for every record of every earlier file, which shows that the write touched nothing
  // else.
  after[{Df::Df0A, 0x12}].records[0xA5] = before.at({Df::Df0A, 0x12}).records.at(0xA5);
  for (const auto& [key, file] : before) EXPECT_EQ(file.records, after[key].records);
  // An empty transcript means that no dialog was shown.
  EXPECT_EQ("", Transcript());

  simulator->ClearRecording();
  // Starts with one entry to show that the reader appends: 1 + 3 stored entries make 4, so the
  // third one written is found at index 3.
  std::vector<TransplantInfo> read(1);
  ASSERT_EQ(0, ReadTransplantInfo(&read, &message));
  EXPECT_EQ(golden::ReadTransplants(), Trace());
  ASSERT_EQ(4u, read.size());
  EXPECT_EQ("H0000003", read[3].hospitalCode);
  EXPECT_DOUBLE_EQ(kDate20100101, read[3].date);
}

// The record is filled directly, with an empty first slot and a used second one. One entry comes
// back, so the reader's index is not the slot number on the card.
TEST_F(ApprovalsTest, EmptyEntriesAreNotReturned) {
  Open();
  ReadPerson();
  const TransplantInfo entries[] = {Transplant("", 0), Transplant("H0000002", kDate20200101)};
  Record(Df::Df0A, 0x12, 0xA5) = PackTransplants(entries, 2);
  std::vector<TransplantInfo> read;
  ASSERT_EQ(0, ReadTransplantInfo(&read, &message));
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ("H0000002", read[0].hospitalCode);
}

// Unlike the transplant writer, this one is given the card's own manual number; the refusal table
// below shows that it turns away another card without asking for the right one.
TEST_F(ApprovalsTest, SpecialDiseasesAreWrittenToTheCardWithTheManualNumber) {
  Open();
  ReadPerson();
  std::vector<SpecInfo> entries = {Spec("D01", kDate20200101, kDate20240301)};
  std::string manual = "370100000001";
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteSpecInfo(&manual, &entries, &message)) << message;
  // Of all the files in the snapshot only 0x12 may differ, so a stray write elsewhere on the card
  // fails here.
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x12}}), Changed(all));
  EXPECT_EQ(golden::WriteSpecs(), Trace());
  EXPECT_EQ(PackSpecs(entries.data(), 1), Record(Df::Df0A, 0x12, 0xA6));
  simulator->ClearRecording();
  std::vector<SpecInfo> read;
  ASSERT_EQ(0, ReadSpecInfo(&read, &message));
  EXPECT_EQ(golden::ReadSpecs(), Trace());
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ("D01", read[0].text);
  // number3 holds the second date given to Spec and number2 the first.
  EXPECT_DOUBLE_EQ(kDate20240301, read[0].number3);
}

TEST_F(ApprovalsTest, QuotaDateAndSpecialHospital) {
  Open();
  ReadPerson();
  ASSERT_EQ(0, WriteDEStartDate(1, kDate20240301, &message)) << message;
  ASSERT_EQ(0, UpdateSpecHospCode(1, "H3700009", &message)) << message;
  EXPECT_EQ(golden::WriteQuotaDateAndSpecialHospital(), Trace());
  // The date is stored as packed decimal digits, two to a byte: 1 March 2024 becomes 20 24 03 01.
  EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01}), Record(Df::Df0A, 0x12, 0xA8));
  EXPECT_EQ((Bytes{'H', '3', '7', '0', '0', '0', '0', '9'}), Record(Df::Df0A, 0x12, 0xA9));
  // An empty code is accepted and clears the record to eight zero bytes, whereas a code of six
  // characters is refused as too short in the single-record table.
  ASSERT_EQ(0, UpdateSpecHospCode(1, "", &message));
  EXPECT_EQ(Bytes(8, 0), Record(Df::Df0A, 0x12, 0xA9));
  // P1 is the record 0xA9 and P2 is the file number shifted left by three, 0x12 * 8 = 0x90. The
  // length 0x0A covers the tag, the length byte 0x08 and the eight zeros.
  EXPECT_EQ((Bytes{0x00, 0xDC, 0xA9, 0x90, 0x0A, 0xA9, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}),
            simulator->recording().back().command);
}

// Uses slots 1 and 7 and leaves slot 0 empty, because this reader keeps each entry in its own slot
// while ReadTransplantInfo drops the empty ones.
TEST_F(ApprovalsTest, ExaminationRecordsRoundTrip) {
  Open();
  ReadPerson();
  ExaminationInfo record;
  record.transplants[1] = Transplant("H0000002", kDate20200101);
  record.specs[7] = Spec("D08", kDate20100101, kDate20240301);
  record.quotaStartDate = kDate20240301;
  record.specHospitalCode = "H3700009";
  std::string manual = "anything";
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteExaminationInfo(1, &manual, &record, &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x12}}), Changed(all));
  EXPECT_EQ(golden::WriteExamination(), Trace());
  simulator->ClearRecording();
  ExaminationInfo back;
  ASSERT_EQ(0, ReadExaminationInfo(&back, &message)) << message;
  EXPECT_EQ(golden::ReadExamination(), Trace());
  EXPECT_EQ("", back.transplants[0].hospitalCode);
  EXPECT_EQ("H0000002", back.transplants[1].hospitalCode);
  EXPECT_EQ("D08", back.specs[7].text);
  EXPECT_DOUBLE_EQ(kDate20100101, back.specs[7].number2);
  EXPECT_DOUBLE_EQ(kDate20240301, back.quotaStartDate);
  EXPECT_EQ("H3700009", back.specHospitalCode);
}

// Tells two cases apart: a record missing from the card counts as empty and the reading goes on,
// but a card that stops answering ends it with an error.
TEST_F(ApprovalsTest, ExaminationReadStopsAtTheFirstFailingRead) {
  Open();
  ReadPerson();
  Record(Df::Df0A, 0x12, 0xA8) = {0x20, 0x24, 0x03, 0x01};
  File(Df::Df0A, 0x12).records.erase(0xA6);  // a record the card does not hold reads as zeros
  ExaminationInfo back;
  ASSERT_EQ(0, ReadExaminationInfo(&back, &message)) << message;
  EXPECT_DOUBLE_EQ(kDate20240301, back.quotaStartDate);
  EXPECT_EQ("", back.specs[0].text);

  // A marker no stored date would give. If it is still there after the failure, the reader has not
  // passed on the parts it had already read.
  back.quotaStartDate = 1;
  simulator->PullUserCardAfter(2);  // A5 and A6 are answered, A8 is not
  message.clear();
  ExpectRefusal({-30, u8"定额管理生效日期错误！", 24, -30}, ReadExaminationInfo(&back, &message),
                message);
  EXPECT_DOUBLE_EQ(1, back.quotaStartDate);  // nothing handed out
}

TEST_F(ApprovalsTest, AFailedMultiRecordWriteKeepsWhatWasWritten) {
  Open();
  ReadPerson();
  auto& rules = simulator->card().image().writeRules;
  // Put ahead of the card's own rules, it lets record 0xA6 be written only with key 0x85, so the
  // writer's key 0x86 is refused there.
  rules.insert(rules.begin(), {Df::Df0A, 0x12, 0xA6, {0x85}});  // the mode keys are 86
  ExaminationInfo record;
  record.transplants[0] = Transplant("H0000001", kDate20240301);
  record.quotaStartDate = kDate20240301;
  record.specHospitalCode = "H3700009";
  std::string manual = "370100000001";
  ExpectRefusal({0x6982, u8"权限不够", 25, 0x6982},
                WriteExaminationInfo(1, &manual, &record, &message), message);
  // The records are written in the order A5, A6, A8, A9 and the writer stops at the first refusal
  // without undoing anything. A5 therefore holds the new transplants while A8 and A9 are still
  // zero. A6 is attempted even though no special disease was filled in.
  EXPECT_EQ(PackTransplants(record.transplants, 3), Record(Df::Df0A, 0x12, 0xA5));
  EXPECT_EQ(Bytes(4, 0), Record(Df::Df0A, 0x12, 0xA8));
  EXPECT_EQ(Bytes(8, 0), Record(Df::Df0A, 0x12, 0xA9));
}

// The probe fails: the operator is asked for the card with the number given.
TEST_F(ApprovalsTest, CardThatFailsTheProbeIsWrittenWhenItIsTheCallersCard) {
  for (bool examination : {false, true}) {
    SCOPED_TRACE(examination);
    // Each round starts with a fresh card, so the second writer cannot pass on what the first one
    // left behind.
    Open(CardWithoutOldFile());
    ReadPerson();
    Script("msgbox ok\n");
    // Drops the transcript of the earlier round; otherwise its dialog text could satisfy the
    // search below.
    std::remove((world.dir() / "transcript.txt").c_str());
    std::string manual = "370100000001";
    std::vector<TransplantInfo> entries = {Transplant("H0000001", kDate20240301)};
    ExaminationInfo record;
    record.transplants[0] = entries[0];
    const int r = examination ? WriteExaminationInfo(1, &manual, &record, &message)
                              : WriteTransplantInfo(1, &manual, &entries, &message);
    ASSERT_EQ(0, r) << message;
    // The examination writer packs all three slots, the transplant writer only the entries it was
    // given, here one.
    EXPECT_EQ(examination ? PackTransplants(record.transplants, 3)
                          : PackTransplants(entries.data(), 1),
              Record(Df::Df0A, 0x12, 0xA5));
    EXPECT_NE(std::string::npos,
              Transcript().find(u8"text=\"请插入卡号为：370100000001的社保卡！\""));
    if (!examination) {
      EXPECT_EQ(golden::WriteTransplantsAfterPrompt(), Trace());
    }
  }
}

// Each row must leave the approval records as they were. The rows cover a wrong card, a dialog
// that cannot be shown, a malformed manual number, a lost line and a missing right, for the three
// writers that take a manual number.
TEST_F(ApprovalsTest, RefusalsOfTheApprovalWriters) {
  struct Row {
    const char* name;
    std::function<sim::UserCardImage()> card;
    std::string manual;
    const char* script;
    std::function<void(PeripheryTest&)> setUp;
    int which;  // 0 transplants, 1 special diseases, 2 examination
    Refusal refusal;
    // Whether a dialog must have been shown. It is false for a manual number of 11 characters,
    // which is refused before the operator is asked for a card.
    bool prompted;
  };
  const auto other = [] { return CardWithoutOldFile("370100000002"); };
  const auto noOld = [] { return CardWithoutOldFile(); };
  // Makes the reader fail once. The rows using it expect -8 and no dialog: a broken line is not
  // taken for a card that lacks the probed file, even where the script would answer a dialog.
  const auto lineLost = [](PeripheryTest& t) { t.reader->failures = 1; };
  const std::vector<Row> rows = {
      {"another card in the reader", other, "370100000001", "msgbox ok\n", nullptr, 0,
       {-1, u8"第二次插入的社保卡不是您要写的社保卡！", 25, 0}, true},
      {"another card put in", noOld, "370100000001", "msgbox ok\n",
       [](PeripheryTest& t) { t.simulator->SwapUserCardAfter(1, CardWithManualNo("370100000002")); },
       0, {-30, u8"读公共信息错误！", 25, -30}, true},
      {"no dialog can be shown", noOld, "370100000001", "", nullptr, 0,
       {-1, u8"无法显示插卡提示框，未写卡！", 25, kErrPromptNotShown}, false},
      {"no dialog, all records", noOld, "370100000001", "", nullptr, 2,
       {-1, u8"无法显示插卡提示框，未写卡！", 25, kErrPromptNotShown}, false},
      {"manual number of 11", noOld, "37010000000", "msgbox ok\n", nullptr, 0,
       {0x6A82, u8"写社保医院审批信息失败！", 25, 0x6A82}, false},
      {"probe, line lost", CardWithoutPin, "37010000000", "msgbox ok\n", lineLost, 0,
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 25, -8}, false},
      {"probe, line lost, all records", CardWithoutPin, "37010000000", "msgbox ok\n", lineLost, 2,
       {-8, u8"写社保医院审批信息失败！", 25, -8}, false},
      {"special diseases, another card", other, "370100000001", "msgbox ok\n", nullptr, 1,
       {-1, u8"第二次插入的社保卡不是您要写的社保卡！", 28, 0}, false},
      {"special diseases, line lost", CardWithoutPin, "370100000001", "", lineLost, 1,
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 28, -8}, false},
      {"special diseases without right", CardWithoutPin, "370100000001", "",
       [](PeripheryTest& t) {
         auto& rules = t.simulator->card().image().writeRules;
         rules.insert(rules.begin(), {Df::Df0A, 0x12, 0xA6, {0x85}});
       },
       1, {0x6982, u8"写特殊病审批信息无权限！", 28, 0x6982}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(row.card());
    ReadPerson();
    Script(row.script);
    std::remove((world.dir() / "transcript.txt").c_str());
    if (row.setUp) row.setUp(*this);
    // Taken after setUp, so that changes made by the row itself are not mistaken for a write.
    const auto before = File(Df::Df0A, 0x12).records;
    std::string manual = row.manual;
    std::vector<TransplantInfo> transplants = {Transplant("H0000001", kDate20240301)};
    std::vector<SpecInfo> specs = {Spec("D01", kDate20200101, kDate20240301)};
    ExaminationInfo record;
    record.transplants[0] = transplants[0];
    message.clear();
    const int r = row.which == 0   ? WriteTransplantInfo(1, &manual, &transplants, &message)
                  : row.which == 1 ? WriteSpecInfo(&manual, &specs, &message)
                                   : WriteExaminationInfo(1, &manual, &record, &message);
    ExpectRefusal(row.refusal, r, message);
    EXPECT_EQ(before, File(Df::Df0A, 0x12).records);
    // When the row swaps the card there are two that could have been written, and the one taken
    // out must be unchanged as well.
    if (simulator->removedCard()) {
      EXPECT_EQ(before, (simulator->removedCard()->image().files[{Df::Df0A, 0x12}].records));
    }
    EXPECT_EQ(row.prompted, !Transcript().empty());
  }
}

TEST_F(ApprovalsTest, RefusalsOfTheSingleRecordWriters) {
  struct Row {
    const char* name;
    std::function<void(PeripheryTest&)> setUp;
    std::function<int(std::string*)> call;
    Refusal refusal;
    // True when the write command reaches the card and the card refuses it; false when the writer
    // refuses its arguments first.
    bool sent;
  };
  const auto date = [](std::string* m) { return WriteDEStartDate(1, kDate20240301, m); };
  const auto hosp = [](std::string* m) { return UpdateSpecHospCode(1, "H3700009", m); };
  // Builds a setUp step that limits one record to key 0x85, which the writers do not use.
  const auto rule = [](uint8_t record) {
    return [record](PeripheryTest& t) {
      auto& rules = t.simulator->card().image().writeRules;
      rules.insert(rules.begin(), {Df::Df0A, 0x12, record, {0x85}});
    };
  };
  // Moves the selection back to the MF, as if the person had not been read. The write is still
  // sent, and the card's 0x6A82 comes back as the hint to read the person first.
  const auto atMf = [](PeripheryTest& t) {
    unsigned char mf[2] = {0x3F, 0x00}, buf[64];
    int n = sizeof buf;
    Terminal().SelectFile(1, mf, 2, buf, &n);
    // Keeps this select out of the recording that is examined after the call.
    t.simulator->ClearRecording();
  };
  const std::vector<Row> rows = {
      {"quota date without right", rule(0xA8), date,
       {0x6982, u8"写定额管理生效日期无权限！", 20, 0x6982}, true},
      {"quota date before the person read", atMf, date,
       {0x6A82, u8"写定额管理生效日期前请先调用Tvk_ReadCardPersonInfo！", 20, 0x6A82}, true},
      {"hospital code of 6", nullptr, [](std::string* m) { return UpdateSpecHospCode(1, "H37000", m); },
       {-1, u8"特殊病定点医院代码长度错误！", 40, kErrSpecHospitalLength}, false},
      {"hospital without right", rule(0xA9), hosp,
       {0x6982, u8"写特殊病定点医院代码无权限！", 40, 0x6982}, true},
      {"hospital before the person read", atMf, hosp,
       {0x6A82, u8"写特殊病定点医院代码前请先调用Tvk_ReadCardPersonInfo！", 40, 0x6A82}, true},
      {"null entries", nullptr,
       [](std::string* m) {
         std::string manual = "370100000001";
         return WriteTransplantInfo(1, &manual, nullptr, m);
       },
       {-1, u8"参数错误！", 25, -1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson();
    if (row.setUp) row.setUp(*this);
    const auto before = File(Df::Df0A, 0x12).records;
    message.clear();
    ExpectRefusal(row.refusal, row.call(&message), message);
    EXPECT_EQ(before, File(Df::Df0A, 0x12).records);
    // The unchanged records alone would not show whether a command went out, so the writes are
    // counted too: one for a refusal by the card, none for a refused argument.
    EXPECT_EQ(row.sent ? 1 : 0, Writes());
  }
}

}  // namespace
}  // namespace chip::testing
