// The public-information block: whole-block read and write, person types,
// the single-field updates with their retry after authentication, and the
// small exports beside them.
#include "card/codecs.h"
#include "card/public_info.h"
#include "card/public_info_codec.h"
#include "card/tests/periphery_world.h"

namespace chip::testing {
namespace {

using PublicInfoTest = PeripheryTest;

// Copies n bytes from offset at. There is no range check, so b must hold at least at + n bytes.
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST_F(PublicInfoTest, BlockReadsAsTheCardHoldsIt) {
  Open();
  ReadPerson();
  SocialSecurityInfo info;
  ASSERT_EQ(0, ReadSocialSecurityInfo(1, &info, &message)) << message;
  // ReadPerson leaves the recording empty, so the trace holds only the commands of the call under
  // test.
  EXPECT_EQ(golden::ReadPublicInfo(), Trace());
  EXPECT_EQ("370100000001", info.manualNo);
  EXPECT_EQ("370102199001011234", info.socialSecurityNo);
  EXPECT_EQ(11, info.personType1);
  EXPECT_DOUBLE_EQ(kDate20100101, info.personType1Date);
  EXPECT_EQ(21, info.personType2);
  EXPECT_DOUBLE_EQ(kDate20200101, info.personType2Date);
  EXPECT_EQ(31, info.fundType);

  unsigned t1 = 0, t2 = 0;
  double d1 = 0, d2 = 0;
  simulator->ClearRecording();
  // This narrower call sends the same commands as the full read and picks its four values from the
  // block.
  ASSERT_EQ(0, ReadPersonTypeAndDate(&t1, &d1, &t2, &d2, &message));
  EXPECT_EQ(golden::ReadPublicInfo(), Trace());
  EXPECT_EQ(11u, t1);
  EXPECT_EQ(21u, t2);
  EXPECT_DOUBLE_EQ(kDate20200101, d2);
}

TEST_F(PublicInfoTest, BlockIsWrittenWholeAndReadBack) {
  Open();
  ReadPerson();
  SocialSecurityInfo info = WrittenSocialSecurityInfo();
  const Bytes before = Binary(0x0C);
  // The snapshot lets Changed name every file that differs afterwards, which also catches a write
  // to the wrong file.
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteSocialSecurityInfo(&info, &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0C}}), Changed(all));
  EXPECT_EQ(golden::WritePublicInfo(), Trace());
  Bytes expected = before;
  const Bytes image = PackSocialSecurityInfo(info);
  // The packed image is laid over the start of the old content, so bytes of the file beyond the
  // image must keep their values.
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(expected, Binary(0x0C));
  // 123 becomes 01 23 with FF as filler. The single-field update of the relation stores characters
  // instead, as its rows below show.
  EXPECT_EQ((Bytes{0x01, 0x23, 0xFF}), Slice(Binary(0x0C), 47, 3));  // the relation in BCD
  SocialSecurityInfo back;
  ASSERT_EQ(0, ReadSocialSecurityInfo(1, &back, &message));
  EXPECT_EQ("37010219900101123X", back.socialSecurityNo);
  EXPECT_EQ(123, back.relation);
  EXPECT_DOUBLE_EQ(kDate20240301, back.personType2Date);
}

// Each row: an update, the bytes it must leave at its place.
struct FieldRow {
  const char* name;
  std::function<int(std::string*)> call;
  // Counted from the start of file 0x0C; the bytes field also fixes how long the write must be.
  size_t offset;
  Bytes bytes;
};

// Numbers are stored in more than one form. Fund type 99 is BCD with a filler, 99 FF; flag 12 is
// the single byte 0x12; relation 5 is the character '5' followed by two zero bytes, and 999 fills
// all three places.
std::vector<FieldRow> FieldRows() {
  return {
      {"manual number", [](std::string* m) { return UpdatePublicField(PublicField::ManualNo, std::string("370100000077"), m); },
       0, Bytes{'3', '7', '0', '1', '0', '0', '0', '0', '0', '0', '7', '7'}},
      {"social insurance number",
       [](std::string* m) { return UpdatePublicField(PublicField::SocialInsuranceNumber, std::string("370102199001019999"), m); },
       12, Bytes{'3', '7', '0', '1', '0', '2', '1', '9', '9', '0', '0', '1', '0', '1', '9', '9', '9', '9'}},
      {"fund type 99", [](std::string* m) { return UpdatePublicField(PublicField::FundType, 99, m); }, 42,
       Bytes{0x99, 0xFF}},
      {"YT flag", [](std::string* m) { return UpdatePublicField(PublicField::YtFlag, 1, m); }, 44, Bytes{0x01}},
      {"JC flag", [](std::string* m) { return UpdatePublicField(PublicField::JcFlag, 12, m); }, 45, Bytes{0x12}},
      {"SARS flag", [](std::string* m) { return UpdatePublicField(PublicField::SarsFlag, 3, m); }, 46, Bytes{0x03}},
      {"relation 5", [](std::string* m) { return UpdatePublicField(PublicField::Relation, 5, m); }, 47,
       Bytes{'5', 0, 0}},
      {"relation 999", [](std::string* m) { return UpdatePublicField(PublicField::Relation, 999, m); }, 47,
       Bytes{'9', '9', '9'}},
  };
}

TEST_F(PublicInfoTest, FieldUpdatesRefusedByTheCardAuthenticateAndWriteAgain) {
  for (const FieldRow& row : FieldRows()) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson(false);  // the trade keys are not authenticated yet
    // Only the row's own bytes are replaced in the expected content, so a write that spills into a
    // neighbouring field fails the comparison.
    Bytes expected = Binary(0x0C);
    std::copy(row.bytes.begin(), row.bytes.end(), expected.begin() + static_cast<long>(row.offset));
    // The first refusal is repaired inside the call, so its error text must not reach the caller.
    message = "untouched";
    const Files all = Snapshot();
    ASSERT_EQ(0, row.call(&message)) << message;
    EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0C}}), Changed(all));
    EXPECT_EQ("untouched", message);
    EXPECT_EQ(expected, Binary(0x0C));
    // The expected trace includes the refused write, the authentication and the second write, at
    // the row's offset and length.
    EXPECT_EQ(golden::FieldUpdateAfterAuthentication(static_cast<int>(row.offset),
                                                     static_cast<int>(row.bytes.size())),
              Trace());
  }
}

TEST_F(PublicInfoTest, FieldUpdatesOnAnAuthenticatedCardWriteOnce) {
  Open();
  ReadPerson();
  ASSERT_EQ(0, UpdatePublicField(PublicField::FundType, 3, &message)) << message;
  // 0x2A is offset 42, the place of the fund type, and 2 its length. With the keys already
  // authenticated there is no retry in the trace.
  EXPECT_EQ(golden::FieldUpdate(0x2A, 0x02), Trace());
  EXPECT_EQ((Bytes{0x03, 0xFF}), Slice(Binary(0x0C), 42, 2));
}

TEST_F(PublicInfoTest, FieldValuesOutsideTheirFieldAreRefusedBeforeAnythingIsSent) {
  struct Row {
    const char* name;
    std::function<int(std::string*)> call;
    Refusal refusal;
  };
  // Builds the call for a numeric field. The values are captured by copy because the returned
  // function runs long after this one has ended.
  const auto number = [](PublicField f, int v) {
    return [f, v](std::string* m) { return UpdatePublicField(f, v, m); };
  };
  // The limits follow from the digits a field can hold: 100 is too much for two digits and 1000
  // for three, and negative values are refused as well. Each field reports its own function number
  // and error code.
  const std::vector<Row> rows = {
      {"manual number of 5", [](std::string* m) { return UpdatePublicField(PublicField::ManualNo, std::string("12345"), m); },
       {-1, u8"医保手册号错误！", 33, kErrManualNo}},
      {"social insurance number of 17",
       [](std::string* m) { return UpdatePublicField(PublicField::SocialInsuranceNumber, std::string(17, '1'), m); },
       {-1, u8"社会保障号码错误！", 39, kErrSocialInsuranceNo}},
      {"fund type 100", number(PublicField::FundType, 100), {-1, u8"险种类型错误！", 34, kErrFundType}},
      {"fund type -1", number(PublicField::FundType, -1), {-1, u8"险种类型错误！", 34, kErrFundType}},
      {"YT flag -5", number(PublicField::YtFlag, -5), {-1, u8"预提标识错误！", 35, kErrYtFlag}},
      {"JC flag 100", number(PublicField::JcFlag, 100), {-1, u8"军残标识错误！", 36, kErrJcFlag}},
      {"SARS flag -1", number(PublicField::SarsFlag, -1), {-1, u8"SARS标识错误！", 37, kErrSarsFlag}},
      {"relation 1000", number(PublicField::Relation, 1000), {-1, u8"隶属关系标识错误！", 38, kErrRelation}},
      {"relation -5", number(PublicField::Relation, -5), {-1, u8"隶属关系标识错误！", 38, kErrRelation}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson();
    const Bytes before = Binary(0x0C);
    message.clear();
    ExpectRefusal(row.refusal, row.call(&message), message);
    // An empty recording proves that the value is checked before the first command, not after a
    // failed write.
    EXPECT_TRUE(simulator->recording().empty());
    EXPECT_EQ(before, Binary(0x0C));
  }
}

TEST_F(PublicInfoTest, FieldUpdateRefusalsOfTheCard) {
  struct Row {
    const char* name;
    std::function<void(PeripheryTest&)> setUp;
    Refusal refusal;
    const char* keptMessage;  // the caller's text, kept in front of the suffix
  };
  // 0x6982 on the write is what starts an authentication and one retry; forced twice, it defeats
  // the retry too. If the authentication itself is refused, its 0x6300 is the code reported.
  // Another status such as 0x6A82 is returned at once, without a retry. A null text means that the
  // function adds no words of its own.
  const std::vector<Row> rows = {
      {"refused again after authentication",
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xD6, 0x6982, 2); },
       {-1, u8"更新险种类型失败！", 34, 0x6982}, nullptr},
      {"authentication refused",
       [](PeripheryTest& t) {
         t.simulator->ForceStatus(1, 0xD6, 0x6982, 1);
         t.simulator->ForceStatus(1, 0x82, 0x6300, 1);
       },
       {-1, u8"无权限操作数据！", 34, 0x6300}, nullptr},
      {"before the person read",
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xD6, 0x6A82, 1); },
       {0x6A82, nullptr, 34, 0x6A82}, "caller's text"},
      {"line lost", [](PeripheryTest& t) { t.reader->failures = 1; },
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 34, -8}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson();
    // Forced statuses are set after the person read, so that they meet the update and are not used
    // up earlier.
    row.setUp(*this);
    const Bytes before = Binary(0x0C);
    message = "caller's text";
    ExpectRefusal(row.refusal, UpdatePublicField(PublicField::FundType, 3, &message), message);
    if (row.keptMessage) {
      // With no text of its own the call still appends the suffix, so the caller's words stay in
      // front of it.
      EXPECT_EQ(row.keptMessage + Suffix(34, row.refusal.error), message);
    }
    EXPECT_EQ(before, Binary(0x0C));
  }
}

TEST_F(PublicInfoTest, PersonTypeMovesTheCurrentTypeFirst) {
  // An equal date must pass, since only a date before the one on the card is refused.
  for (double date : {kDate20240301, kDate20200101}) {  // later, and equal to the card's
    SCOPED_TRACE(date);
    Open();
    ReadPerson(false);
    ASSERT_EQ(0, UpdatePersonType(1, 31, date, &message)) << message;
    unsigned char newDate[4];
    DateToBcd(date, newDate);
    // The block held type 11 from 2010-01-01 and then type 21 from 2020-01-01. The second pair
    // moves to the first place, the oldest is dropped, and 31 with the new date takes the second
    // place. Together they are 12 bytes from offset 30: two for a type and four for a date, twice.
    EXPECT_EQ((Bytes{0x21, 0xFF, 0x20, 0x20, 0x01, 0x01, 0x31, 0xFF, newDate[0], newDate[1],
                     newDate[2], newDate[3]}),
              Slice(Binary(0x0C), 30, 12));
    EXPECT_EQ(golden::UpdatePersonType(), Trace());
  }
}

TEST_F(PublicInfoTest, PersonTypeRefusals) {
  struct Row {
    const char* name;
    std::function<void(PeripheryTest&)> setUp;
    double date;
    Refusal refusal;
  };
  // When the authentication is refused, the suffix here shows 0x6982 and not the forced 0x6300,
  // which differs from the single-field update above.
  const std::vector<Row> rows = {
      {"date before the card's", nullptr, kDate20100101,
       {-1, u8"卡内人员类型修改日期大于要修改的人员类型日期，不允许修改！", 21, kErrPersonTypeDate}},
      {"authentication refused",
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0x82, 0x6300, 1); }, kDate20240301,
       {-1, u8"无权限操作数据！", 21, 0x6982}},
      {"refused again",
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xD6, 0x6982, 2); }, kDate20240301,
       {-1, u8"更新人员类型失败！", 21, 0x6982}},
      {"read, line lost", [](PeripheryTest& t) { t.reader->failures = 1; }, kDate20240301,
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 21, -8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    // Without the trade keys the first write is refused, so the rows about authentication really
    // reach that step.
    ReadPerson(false);
    if (row.setUp) row.setUp(*this);
    const Bytes before = Binary(0x0C);
    message.clear();
    ExpectRefusal(row.refusal, UpdatePersonType(1, 31, row.date, &message), message);
    EXPECT_EQ(before, Binary(0x0C));
  }
}

TEST_F(PublicInfoTest, SmallWritesOfTheBlock) {
  Open();
  ReadPerson();
  ASSERT_EQ(0, UpdateDanBirthday(kDate20200101, &message));
  EXPECT_EQ((Bytes{0x20, 0x20, 0x01, 0x01}), Slice(Binary(0x0C), 50, 4));
  ASSERT_EQ(0, UpdateOfficialInfo(1, "A1", &message));
  // One byte for the flag, then the code in three bytes with a zero as filler. A code of four
  // characters, as tried below, no longer fits.
  EXPECT_EQ((Bytes{0x01, 'A', '1', 0}), Slice(Binary(0x0C), 158, 4));
  ASSERT_EQ(0, ClearCardPersonType(&message));
  // Both person types and both dates are cleared together, 12 bytes from offset 30.
  EXPECT_EQ(Bytes(12, 0), Slice(Binary(0x0C), 30, 12));
  // The trace covers all three writes, so their order in this test must match the golden one.
  EXPECT_EQ(golden::SmallPublicWrites(), Trace());

  simulator->ClearRecording();
  ExpectRefusal({-1, u8"公务员优惠比例代码长度错误！", 5, -1}, UpdateOfficialInfo(1, "ABCD", &message),
                message);
  EXPECT_TRUE(simulator->recording().empty());
  simulator->ForceStatus(1, 0xD6, 0x6581, 1);
  // The card's status is both the result and the code in the suffix.
  ExpectRefusal({0x6581, u8"更改档案出生日期错误！", 5, 0x6581}, UpdateDanBirthday(kDate20240301, &message),
                message);
  // A new card without the trade keys: this call makes no attempt to authenticate and leaves the
  // message untouched.
  Open();
  ReadPerson(false);
  message = "untouched";
  EXPECT_EQ(0x6982, ClearCardPersonType(&message));  // its status alone
  EXPECT_EQ("untouched", message);
  // The type bytes are 11 FF, and the filler does not count as a digit, so the value is still 11.
  EXPECT_EQ(11, BcdToInt(Binary(0x0C).data() + 30, 2));
}

TEST_F(PublicInfoTest, NationIsWrittenAfterResetLegalityAndPin) {
  Open();
  ReadPerson();
  const Files all = Snapshot();
  ASSERT_EQ(0, UpdateNation(3, &message)) << message;
  // The nation is kept in the card's main directory, in record 0x0B of file 6, and not in the
  // public block.
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Mf, 6}}), Changed(all));
  EXPECT_EQ(golden::UpdateNation(), Trace());
  EXPECT_EQ((Bytes{0x03}), Record(Df::Mf, 6, 0x0B));

  struct Row {
    const char* name;
    // A function rather than an image, so a row builds its own card and changes nothing for the
    // others.
    std::function<sim::UserCardImage()> card;
    int nation;
    Refusal refusal;
  };
  const std::vector<Row> rows = {
      {"answer to reset of 13 bytes",
       [] {
         // Bytes 2 to 6 are cut out, five in all; the first two bytes and the tail stay as they
         // were.
         sim::UserCardImage c = CardWithoutPin();
         c.atr.erase(c.atr.begin() + 2, c.atr.begin() + 7);
         return c;
       },
       3, {-30, u8"社保卡无应答！", 4, -30}},
      {"counterfeit",
       [] {
         sim::UserCardImage c = CardWithoutPin();
         c.counterfeit = true;
         return c;
       },
       3, {-1, u8"非法岚川社保卡！", 4, -1}},
      {"negative nation", CardWithoutPin, -3, {-1, nullptr, 4, -1}},
      {"nation of three digits", CardWithoutPin, 100, {-1, nullptr, 4, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No person read comes first, because UpdateNation does the reset, the legality check and the
    // PIN step itself.
    Open(row.card());
    message.clear();
    ExpectRefusal(row.refusal, UpdateNation(row.nation, &message), message);
    EXPECT_EQ((Bytes{0x01}), Record(Df::Mf, 6, 0x0B));
    // The unchanged record alone could hide a write of the same value or one to another place, so
    // the writes are counted as well.
    EXPECT_EQ(0, Writes());
  }
}

TEST_F(PublicInfoTest, ApplicationFlag) {
  Open();
  ReadPerson();
  // The flag is one character followed by a serial number of 21, which fills the 22 bytes compared
  // below.
  const std::string flag = "1" + std::string(21, '7');
  const Files all = Snapshot();
  ASSERT_EQ(0, UpdateMzAppFlag(flag, &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x13}}), Changed(all));
  EXPECT_EQ(golden::UpdateApplicationFlag(), Trace());
  EXPECT_EQ(Bytes(flag.begin(), flag.end()), Slice(Binary(0x13), 0, 22));
  EXPECT_EQ(0x86, simulator->card().authKey());  // the trade keys again
  ASSERT_EQ(0, UpdateMzAppFlag("", &message)) << message;
  EXPECT_EQ(Bytes(22, 0), Slice(Binary(0x13), 0, 22));

  simulator->ClearRecording();
  // One character short of 22 is refused before a command goes out.
  ExpectRefusal({-1, u8"交易流水号长度错误！", 42, -1}, UpdateMzAppFlag(std::string(21, '1'), &message),
                message);
  EXPECT_TRUE(simulator->recording().empty());
  // The two refusals are reported differently. A refused selection returns -1 under function
  // number 42, with the status only in the suffix; a refused write returns the status itself under
  // number 8.
  simulator->ForceStatus(1, 0xA4, 0x6A82, 1);
  ExpectRefusal({-1, u8"选择医保应用错误！", 42, 0x6A82}, UpdateMzAppFlag(flag, &message), message);
  simulator->ForceStatus(1, 0xD6, 0x6581, 1);
  ExpectRefusal({0x6581, u8"应用状态标志失败！", 8, 0x6581}, UpdateMzAppFlag(flag, &message), message);
}

TEST_F(PublicInfoTest, CardFactorAndTheExportThatDoesNothing) {
  Open();
  ReadPerson();
  std::string factor;
  EXPECT_EQ(0, GetYinzi3(&factor));
  EXPECT_EQ("\x11\x22\x33\x44\x55\x66\x77\x88", factor);
  // A zero byte ends the factor early: the three bytes before it are still handed over, but the
  // result is -1 because fewer than eight were found.
  Terminal().cardFactor[3] = 0;
  EXPECT_EQ(-1, GetYinzi3(&factor));
  EXPECT_EQ("\x11\x22\x33", factor);
  // A null output pointer gives the error result and is not written through.
  EXPECT_EQ(-1, GetYinzi3(nullptr));
}

}  // namespace
}  // namespace chip::testing
