// The referral, in-hospital and card-status exports, the membership check
// and the initialisation-file reader.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "card/profile_string.h"
#include "card/referral_codec.h"
#include "card/referral_status.h"
#include "card/tests/periphery_world.h"

namespace chip::testing {
namespace {

using ReferralTest = PeripheryTest;

// A valid in-hospital record for the tests below. The half day in dateTime makes a lost time of
// day show up when the block is read back; the eight-character code passes the length check that a
// seven-character one fails.
CardInHospRecord InHosp() {
  CardInHospRecord r;
  r.inHospFlag = 1;
  r.hospitalCode = "H3701001";
  r.firstCode = 2;
  r.firstDate = kDate20240301;
  r.secondCode = 3;
  r.dateTime = kDate20240301 + 0.5;
  return r;
}

TEST_F(ReferralTest, ReferralIsWrittenAndReadBack) {
  Open();
  ReadPerson();
  const Bytes before = Binary(0x0E);
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteZZ(1, "H3701002", kDate20240301, &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0E}}), Changed(all));
  ASSERT_EQ(golden::WriteReferral(), Trace());
  // The expected file is the old content with the packed referral laid over its start, so
  // comparing the whole file also proves that the bytes behind the referral were left alone.
  Bytes expected = before;
  const Bytes block = PackReferral("H3701002", kDate20240301);
  std::copy(block.begin(), block.end(), expected.begin());
  EXPECT_EQ(expected, Binary(0x0E));
  EXPECT_EQ((Bytes{0x20, 0x24, 0x03, 0x01}), Bytes(Binary(0x0E).begin() + 8, Binary(0x0E).begin() + 12));

  simulator->ClearRecording();
  std::string code;
  double date = 0;
  ASSERT_EQ(0, ReadZZ(&code, &date, &message));
  EXPECT_EQ(golden::ReadReferral(), Trace());
  EXPECT_EQ("H3701002", code);
  EXPECT_DOUBLE_EQ(kDate20240301, date);
}

// The outputs start as "x" and 1, so the test passes only if ReadZZ really overwrites them. A card
// without a referral is a success with empty values, not an error.
TEST_F(ReferralTest, AllZeroReferralReadsAsEmptyCodeAndZeroDate) {
  Open();
  ReadPerson();
  std::string code = "x";
  double date = 1;
  ASSERT_EQ(0, ReadZZ(&code, &date, &message));
  EXPECT_EQ("", code);
  EXPECT_EQ(0.0, date);
}

// The in-hospital block shares file 0E with the referral. The referral takes bytes 0 to 11, eight
// for the code and four for the date, and the 22 bytes of this block follow as bytes 12 to 33.
TEST_F(ReferralTest, InHospitalBlockIsWrittenAfterTheReferral) {
  Open();
  ReadPerson();
  const Bytes before = Binary(0x0E);
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteInHospInfo(1, InHosp(), &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0E}}), Changed(all));
  EXPECT_EQ(golden::WriteInHospital(), Trace());
  Bytes expected = before;
  const Bytes block = PackInHospBlock(InHosp());
  ASSERT_EQ(22u, block.size());
  std::copy(block.begin(), block.end(), expected.begin() + 12);
  EXPECT_EQ(expected, Binary(0x0E));
  const CardInHospRecord back = UnpackInHospBlock(Binary(0x0E).data() + 12);
  EXPECT_EQ("H3701001", back.hospitalCode);
  EXPECT_DOUBLE_EQ(kDate20240301 + 0.5, back.dateTime);
}

// Each row: what the card or the caller does wrong, what the export answers.
TEST_F(ReferralTest, RefusalsOfTheReferralAndInHospitalExports) {
  // setUp brings in the fault and may be null, call runs the export, and refusal lists the result,
  // the text, the function number and the error number.
  struct Row {
    const char* name;
    std::function<void(PeripheryTest&)> setUp;
    std::function<int(std::string*)> call;
    Refusal refusal;
    bool sent;  // whether the write reached the card
  };
  // Demands key 87 for writes to file 0E. The command is still sent and the card itself answers
  // 0x6982, so the rows using this rule have sent set to true.
  const auto needs87 = [](PeripheryTest& t) {
    t.simulator->card().image().writeRules.insert(
        t.simulator->card().image().writeRules.begin(), {Df::Df0A, 0x0E, -1, {0x87}});
  };
  // A card whose current DF holds no such file.
  const auto atMf = [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xD6, 0x6A82, 1); };
  const auto lineLost = [](PeripheryTest& t) { t.reader->failures = 1; };
  // The card is gone before it answers another command, so the export's first command already
  // fails, with -30.
  const auto pulled = [](PeripheryTest& t) { t.simulator->PullUserCardAfter(0); };
  const auto zz = [](std::string* m) { return WriteZZ(1, "H3701002", kDate20240301, m); };
  const auto inHosp = [](std::string* m) { return WriteInHospInfo(1, InHosp(), m); };
  CardInHospRecord shortCode = InHosp();
  shortCode.hospitalCode = "H370100";
  // sent separates two kinds of refusal: a status the card gave to the write, 0x6982 or 0x6A82,
  // counts as sent, while a wrong length, a lost line or a pulled card ends the export before a
  // write arrives.
  const std::vector<Row> rows = {
      {"referral code of 7", nullptr, [](std::string* m) { return WriteZZ(1, "H370100", 0, m); },
       {-1, u8"转入医院编码长度错误！", 10, kErrReferralHospitalLength}, false},
      {"referral without right", needs87, zz, {0x6982, u8"写转诊信息无权限！", 12, 0x6982}, true},
      {"referral before the person read", atMf, zz,
       {0x6A82, u8"写转诊信息前请先调用Tvk_ReadCardPersonInfo！", 12, 0x6A82}, true},
      {"referral, line lost", lineLost, zz,
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 12, -8}, false},
      {"referral, card pulled", pulled, zz, {-30, u8"写转诊信息错误", 12, -30}, false},
      {"hospital code of 7", nullptr,
       [&](std::string* m) { return WriteInHospInfo(1, shortCode, m); },
       {-1, u8"医院编码长度错误！", 14, kErrHospitalLength}, false},
      {"in-hospital without right", needs87, inHosp,
       {0x6982, u8"写在院信息无权限！", 14, 0x6982}, true},
      {"in-hospital before the person read", atMf, inHosp,
       {0x6A82, u8"写在院信息前请先调用Tvk_ReadCardPersonInfo！", 14, 0x6A82}, true},
      {"in-hospital, line lost", lineLost, inHosp,
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 14, -8}, false},
      {"read, line lost", lineLost,
       [](std::string* m) {
         std::string code;
         double date;
         return ReadZZ(&code, &date, m);
       },
       {-8, u8"通讯错误，请确认读卡器是否正常连接之后重新登录应用软件。", 11, -8}, false},
      {"read, card pulled", pulled,
       [](std::string* m) {
         std::string code;
         double date;
         return ReadZZ(&code, &date, m);
       },
       {-30, u8"读在院转诊信息错误！", 11, -30}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson();
    // The fault is set after the person read, so it hits the export under test and not the steps
    // that prepare it.
    if (row.setUp) row.setUp(*this);
    const Bytes before = Binary(0x0E);
    message.clear();
    ExpectRefusal(row.refusal, row.call(&message), message);
    // Holds for the sent rows too: a write the card refused must not change a byte of the file.
    EXPECT_EQ(before, Binary(0x0E));
    EXPECT_EQ(row.sent ? 1 : 0, Writes());
  }
}

// ---- the card status ----

TEST_F(ReferralTest, StatusAcceptedAtOnceShowsNoPrompt) {
  Open();
  ReadPerson();
  std::string manual = "370100000001";
  const Files all = Snapshot();
  ASSERT_EQ(0, WriteCardStatus(1, &manual, 2, &message)) << message;
  EXPECT_EQ((std::set<std::pair<Df, uint8_t>>{{Df::Df0A, 0x0D}}), Changed(all));
  EXPECT_EQ(golden::WriteCardStatus(), Trace());
  // The status is a single byte in record A4 of file 0D, here the 2 passed to WriteCardStatus.
  EXPECT_EQ((Bytes{0x02}), Record(Df::Df0A, 0x0D, 0xA4));
  EXPECT_EQ("", Transcript());
}

// The second way through WriteCardStatus: the card refuses the first write, the user is asked to
// put the card in again, and the status is written once the manual number shows that it is the
// same card.
TEST_F(ReferralTest, StatusRefusedIsWrittenAfterTheSameCardIsInsertedAgain) {
  Open();
  ReadPerson(false);  // the trade keys are not authenticated: the card refuses
  Script("msgbox ok\n");
  std::string manual = "370100000001";
  const sim::CardFile other0D = File(Df::Df0A, 0x0D);
  ASSERT_EQ(0, WriteCardStatus(1, &manual, 3, &message)) << message;
  EXPECT_EQ(golden::WriteCardStatusAfterReinsert(), Trace());
  EXPECT_EQ((Bytes{0x03}), Record(Df::Df0A, 0x0D, 0xA4));
  EXPECT_EQ(other0D.records.at(0xA0), Record(Df::Df0A, 0x0D, 0xA0));
  EXPECT_NE(std::string::npos, Transcript().find(u8"text=\"请插入刚才的社保卡!\""));
  EXPECT_NE(std::string::npos, Transcript().find(u8"caption=\"提示\""));
}

TEST_F(ReferralTest, StatusIsNotWrittenToAnotherCardPutIn) {
  Open();
  ReadPerson(false);
  Script("msgbox ok\n");
  // The swap takes effect after one more command, which is the refused first write, so the card
  // found after the prompt differs from the wanted one in the last digit of its manual number.
  simulator->SwapUserCardAfter(1, CardWithManualNo("370100000002"));
  std::string manual = "370100000001";
  message.clear();
  ExpectRefusal({-1, u8"第二次插入的社保卡不是您要写的社保卡！", 19, 0}, WriteCardStatus(1, &manual, 3, &message),
                message);
  EXPECT_EQ((Bytes{0x01}), Record(Df::Df0A, 0x0D, 0xA4));  // the card put in
  ASSERT_NE(nullptr, simulator->removedCard());
  EXPECT_EQ((Bytes{0x01}),
            (simulator->removedCard()->image().files[{Df::Df0A, 0x0D}].records[0xA4]));
  EXPECT_EQ("[1] 00 A4 00 00 02", Trace().back());  // back to the MF
  EXPECT_EQ(1, Writes());  // only the first, refused write
}

// The rows start with a write the card refuses and differ in what happens afterwards. prompted
// tells whether the insertion dialog was shown before the export gave up.
TEST_F(ReferralTest, StatusRefusalsAfterTheFirstWrite) {
  struct Row {
    const char* name;
    std::string manual;
    const char* script;
    std::function<void(PeripheryTest&)> setUp;
    Refusal refusal;
    bool prompted;
  };
  // The eleven-digit number is refused before a dialog appears, although the first write was
  // already sent; the twelve-digit one goes on to the prompt.
  const std::vector<Row> rows = {
      {"manual number of 11", "37010000000", "msgbox ok\n", nullptr,
       {-1, u8"第二次插入的社保卡不是您要写的社保卡！", 19, 0}, false},
      {"no dialog can be shown", "370100000001", "", nullptr,
       {-1, u8"无法显示插卡提示框，未写卡！", 19, kErrPromptNotShown}, false},
      {"no card put back", "370100000001", "msgbox ok\n",
       [](PeripheryTest& t) { t.simulator->PullUserCardAfter(1); },
       {-2, u8"社保卡无应答！", 19, -2}, true},
      {"a counterfeit card put in", "370100000001", "msgbox ok\n",
       [](PeripheryTest& t) {
         sim::UserCardImage fake = CardWithoutPin();
         fake.counterfeit = true;
         t.simulator->SwapUserCardAfter(1, fake);
       },
       {-1, u8"非法岚川社保卡！", 19, -1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    ReadPerson(false);
    Script(row.script);
    // The transcript of the row before would otherwise make it look as if this row had prompted.
    std::remove((world.dir() / "transcript.txt").c_str());
    if (row.setUp) row.setUp(*this);
    std::string manual = row.manual;
    message.clear();
    ExpectRefusal(row.refusal, WriteCardStatus(1, &manual, 3, &message), message);
    EXPECT_EQ((Bytes{0x01}), Record(Df::Df0A, 0x0D, 0xA4));
    EXPECT_EQ(1, Writes());
    EXPECT_EQ(row.prompted, !Transcript().empty());
  }
}

TEST_F(ReferralTest, NullManualNumberIsABadArgument) {
  Open();
  ReadPerson();
  ExpectRefusal({-1, u8"参数错误！", 19, -1}, WriteCardStatus(1, nullptr, 1, &message), message);
  // An empty recording shows that the null pointer is turned down before a command goes to the
  // card.
  EXPECT_TRUE(simulator->recording().empty());
}

// ---- membership ----

TEST_F(ReferralTest, CreateFileAuthenticatesWithTheMembershipKey) {
  Open();
  EXPECT_EQ(0, CreateFile(1));
  EXPECT_EQ(golden::CreateFile(), Trace());
}

// card builds the image handed to Open, and setUp adds a fault afterwards. A result can be a
// negative code of the library or the card's own status word, such as 0x6A82 when selecting the
// application fails.
TEST_F(ReferralTest, CreateFileRefusals) {
  struct Row {
    const char* name;
    std::function<sim::UserCardImage()> card;
    std::function<void(PeripheryTest&)> setUp;
    int result;
  };
  const std::vector<Row> rows = {
      {"a card of another system",
       [] {
         sim::UserCardImage c = CardWithoutPin();
         c.counterfeit = true;
         return c;
       },
       nullptr, 0x6300},
      {"no card", CardWithoutPin, [](PeripheryTest& t) { t.simulator->SetPresent(1, false); }, -2},
      {"an answer to reset of 13 bytes",
       [] {
         sim::UserCardImage c = CardWithoutPin();
         // Drops the five bytes at 2 to 6 and keeps the tail, from which the card factor is taken,
         // so what the row tests is the length.
         c.atr.erase(c.atr.begin() + 2, c.atr.begin() + 7);
         return c;
       },
       nullptr, -30},
      {"no medical application", CardWithoutPin,
       [](PeripheryTest& t) { t.simulator->ForceStatus(1, 0xA4, 0x6A82, 1); }, 0x6A82},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(row.card());
    if (row.setUp) row.setUp(*this);
    EXPECT_EQ(row.result, CreateFile(1));
    EXPECT_EQ(0, Writes());
  }
}

// ---- the initialisation-file reader ----

class ProfileTest : public ::testing::Test {
 protected:
  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  platform::testing::TempWorld world;
};

TEST_F(ProfileTest, ValuesAsWindowsReadsThem) {
  const std::string gbk = platform::Utf8ToAnsi(u8"汉");
  const std::string file = (world.dir() / "a.ini").string();
  Write(file, "; comment\r\n[Other]\r\nKey=other\r\n[ Reader ]\r\n  Port = COM1 \r\n"
              "Quoted=\"a b\"\r\nEmpty=\r\nLong=" + std::string(120, 'x') + "\r\nWide=" +
              std::string(97, 'y') + gbk + "\r\n[reader]\r\nLate=no\r\n");
  struct Row {
    const char* section;
    const char* key;
    std::string value;
  };
  // Values are cut to 98 bytes. Long drops from 120 to 98; Wide has 97 letters and a two-byte
  // character, and since byte 98 would be half of that character, just the letters are returned.
  const std::vector<Row> rows = {
      {"reader", "PORT", "COM1"},        {"READER", "quoted", "a b"},
      {"Reader", "Empty", ""},           {"Reader", "Long", std::string(98, 'x')},
      {"Reader", "Wide", std::string(97, 'y')},  // the cut keeps the character whole
      {"Reader", "Missing", ""},         {"Nowhere", "Port", ""},
      {"Other", "Key", "other"},         {"reader", "Late", ""},  // only the first section counts
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    // A stale value shows whether a missing key or section really empties the output.
    std::string value = "stale";
    // The return value is the length after cutting, so Long answers 98 and not 120.
    EXPECT_EQ(static_cast<int>(row.value.size()),
              GetProfileString(row.section, row.key, &value, file));
    EXPECT_EQ(row.value, value);
  }
  std::string value = "stale";
  EXPECT_EQ(0, GetProfileString("Reader", "Port", &value, file + ".missing"));
  EXPECT_EQ("", value);
}

// A drive path lands under the root without its colon, C:\TuVak\cfg.ini as c/TuVak/cfg.ini, and a
// bare file name is looked up in c/Windows. The results 5 and 7 are the lengths of the two values.
TEST_F(ProfileTest, WindowsPathsMapUnderTheRoot) {
  Write((world.root() / "c/TuVak/cfg.ini").string(), "[S]\nK=drive\n");
  Write((world.root() / "c/Windows/plain.ini").string(), "[S]\nK=windows\n");
  std::string value;
  EXPECT_EQ(5, GetProfileString("S", "K", &value, "C:\\TuVak\\cfg.ini"));
  EXPECT_EQ("drive", value);
  EXPECT_EQ(7, GetProfileString("S", "K", &value, "plain.ini"));
  EXPECT_EQ("windows", value);
}

// The process's peak resident size so far, in KiB.
long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark and never falls, so the difference
  // between two calls is the growth of the peak in between.
  return usage.ru_maxrss;
}

// Only a regular file is read, and no line beyond the bound: a FIFO, a
// device or a folder, and an over-long line, answer as a missing file or
// key, at once and without holding more than the bound.
TEST_F(ProfileTest, OnlyRegularFilesAndLinesWithinTheBoundAreRead) {
  const std::string fifo = (world.dir() / "fifo.ini").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string longLine = (world.dir() / "long.ini").string();
  Write(longLine, "[S]\nK=" + std::string(32 << 20, 'x'));  // 32 MiB, no line end
  const std::string skipped = (world.dir() / "skipped.ini").string();
  // Junk is longer than the bound and must be passed over up to its line end, so that K on the
  // next line is still found.
  Write(skipped, "[S]\nJunk=" + std::string(kMaxProfileLine, 'x') + "\r\nK=after\r\n");
  const std::string withinBound = (world.dir() / "within.ini").string();
  // With the two characters of K= the line is exactly kMaxProfileLine long and still has to be
  // read; the value is then cut to 98 as usual.
  Write(withinBound, "[S]\nK=" + std::string(kMaxProfileLine - 2, 'y') + "\n");
  struct Row {
    const char* name;
    std::string path;
    std::string value;
  };
  const std::vector<Row> rows = {
      {"a FIFO without a writer", fifo, ""},
      {"a device without end", "/dev/zero", ""},
      {"a folder", world.dir().string(), ""},
      {"a 32 MiB line without line end", longLine, ""},
      {"a line over the bound, passed over", skipped, "after"},
      {"a line just within the bound", withinBound, std::string(98, 'y')},
  };
  const long peakBefore = PeakKib();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string value = "stale";
    int length = -1;
    // A reader that blocks or grows without end must not hold the test.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // done is captured by value so that the promise lives as long as the thread. The other locals
    // are captured by reference, which holds because the loop goes on only after the thread has
    // finished reading.
    std::thread([&, done] {
      length = GetProfileString("S", "K", &value, row.path);
      done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << row.name << ": still reading after 20 s";
      // Ends the process without unwinding: the detached thread may still be using value and
      // length, and these must not be destroyed under it.
      std::_Exit(1);
    }
    EXPECT_EQ(static_cast<int>(row.value.size()), length);
    EXPECT_EQ(row.value, value);
  }
  EXPECT_LT(PeakKib() - peakBefore, 16 * 1024) << "KiB more at the peak";
}

// At most one byte fewer than the second argument is kept, and a limit of 0 gives an empty string.
TEST(ProfileCut, TwoByteCharactersAreNeverSplit) {
  const std::string gbk = platform::Utf8ToAnsi(u8"汉字");  // two two-byte characters
  // A limit of 99 leaves 98 bytes: the 96 letters and the first character's two bytes fit exactly,
  // and the second character is dropped whole.
  EXPECT_EQ(std::string(96, 'a') + gbk.substr(0, 2), CutOnCharacter(std::string(96, 'a') + gbk, 99));
  EXPECT_EQ(std::string(98, 'a'), CutOnCharacter(std::string(99, 'a'), 99));
  EXPECT_EQ("", CutOnCharacter("abc", 0));
}

}  // namespace
}  // namespace chip::testing
