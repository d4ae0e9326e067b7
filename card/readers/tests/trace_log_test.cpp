/*
 * Checks the trace log that CardReaderBase writes, using a real file in a temporary folder. The
 * library folder is first pointed there; the reader then looks for systeminfo.dat once per open
 * and writes only if the file already exists, so a test has to create it before logging. Besides
 * the file, the reader keeps its last line in memory in a slightly different form, and the tests
 * check both. The last part covers the stamp functions on their own, without a reader.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "card/readers/card_reader_base.h"
#include "card/readers/library_dir.h"
#include "support/switched_log.h"
#include "platform/testing/scoped_env.h"

namespace chip {
namespace {

using support::kLogRollSize;
using support::LogStamp;
using support::RollStamp;

namespace fs = std::filesystem;

const char kStamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLibraryDirForTesting(world.dir().string()); }
  void TearDown() override { SetLibraryDirForTesting(""); }
  fs::path Log() const { return world.dataFolder() / "systeminfo.dat"; }
  // Has to run before the first log call, since the reader has settled by then whether there is a
  // file. Truncating upwards fills with zeros, so a 30 MiB log needs no real writing.
  void CreateLog(std::uintmax_t size = 0) {
    std::ofstream(Log()).close();
    if (size) {
      ASSERT_EQ(0, truncate(Log().c_str(), static_cast<off_t>(size)));
    }
  }
  platform::testing::TempWorld world;
  CardReaderBase reader;
};

TEST_F(TraceLogTest, WithoutTheFileNothingIsCreatedButTheLastLineIsKept) {
  for (int i = 0; i < 3; ++i) reader.LogCode(0x6A82, "T", 1);
  reader.LogText("separator");
  // Logged once more because LogText replaces the kept line with a bare stamp. The kept form has
  // no spaces before the code and no line end, unlike the form in the file.
  reader.LogCode(0x6A82, "T", 1);
  EXPECT_FALSE(fs::exists(Log()));
  EXPECT_TRUE(std::regex_match(reader.lastLogLine(), std::regex(std::string(kStamp) + "0x6a82   T")))
      << reader.lastLogLine();
}

TEST_F(TraceLogTest, LinesHaveStampCodeAndTextWithCrLf) {
  CreateLog();
  // Codes print as unsigned hexadecimal without padding: -30 is 2^32 - 30, or 0xffffffe2, and 0 is
  // 0x0.
  struct Case {
    int code;
    const char* codeText;
  } cases[] = {{0x9000, "0x9000"}, {-30, "0xffffffe2"}, {0x6A82, "0x6a82"}, {0, "0x0"}};
  std::string expected;
  for (const Case& c : cases) {
    reader.LogCode(c.code, "MW--00A4", 8);
    expected += std::string(kStamp) + "   " + c.codeText + "   MW--00A4\r\n";
  }
  EXPECT_TRUE(std::regex_match(ReadAll(Log()), std::regex(expected))) << ReadAll(Log());
}

TEST_F(TraceLogTest, TheLastLineIsCutToItsBuffer) {
  const std::string text(2000, 'A');
  reader.LogCode(0x9000, text.c_str(), static_cast<int>(text.size()));
  const std::string last = reader.lastLogLine();
  // The stamp takes 20 characters and the code with its spaces 9, which leaves room for 994 of the
  // 2000 letters.
  ASSERT_EQ(last.size(), 1023u);
  EXPECT_TRUE(std::regex_match(last.substr(0, last.find('A')), std::regex(std::string(kStamp) + "0x9000   ")));
}

TEST_F(TraceLogTest, EmptyTextWritesNoLineButReplacesTheLastLine) {
  CreateLog();
  reader.LogCode(0x9000, "", 0);
  EXPECT_EQ("", ReadAll(Log()));
  EXPECT_TRUE(std::regex_match(reader.lastLogLine(), std::regex(std::string(kStamp) + "0x9000   ")));
}

TEST_F(TraceLogTest, ReadOnlyLogIsNeverWritten) {
  CreateLog();
  ASSERT_EQ(0, chmod(Log().c_str(), 0444));
  reader.LogCode(0x9000, "T", 1);
  reader.LogText("x");
  EXPECT_EQ(0u, fs::file_size(Log()));
}

TEST_F(TraceLogTest, RollsOverOnlyAboveThirtyMebibytes) {
  CreateLog(kLogRollSize);
  reader.LogCode(0x9000, "T", 1);
  EXPECT_GT(fs::file_size(Log()), kLogRollSize);  // exactly 30 MiB is appended to

  // The line just logged made the file longer; cutting it to one byte over the limit gives the
  // smallest size that rolls over, and a known size to find in the renamed file.
  ASSERT_EQ(0, truncate(Log().c_str(), static_cast<off_t>(kLogRollSize + 1)));
  reader.LogCode(0x9000, "NEW", 3);
  EXPECT_TRUE(std::regex_match(ReadAll(Log()), std::regex(std::string(kStamp) + "   0x9000   NEW\r\n")));
  int rolled = 0;
  for (const auto& e : fs::directory_iterator(world.dataFolder())) {
    const std::string name = e.path().filename().string();
    if (std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.dat)"))) {
      ++rolled;
      EXPECT_EQ(kLogRollSize + 1, fs::file_size(e.path()));
    }
  }
  EXPECT_EQ(1, rolled);
}

TEST_F(TraceLogTest, LogTextAppendsABlockWithoutRollingOver) {
  CreateLog(kLogRollSize + 1);
  reader.LogText(std::string(125, '-'));
  // A stamp of 20, a line end of 2, the 125 dashes and another line end of 2: 149 bytes join a
  // file already over the limit.
  EXPECT_EQ(kLogRollSize + 1 + 20 + 2 + 125 + 2, fs::file_size(Log()));
  EXPECT_TRUE(std::regex_match(reader.lastLogLine(), std::regex(kStamp)));
}

TEST_F(TraceLogTest, TimeFormatDoesNotFollowAChineseLocale) {
  // Build a zh_CN locale in the temporary folder; %X there reads "09时15分02秒".
  const std::string locales = (world.dir() / "locales").string();
  fs::create_directories(locales);
  const std::string cmd = "localedef -i zh_CN -f UTF-8 " + locales + "/zh_CN.UTF-8 >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) GTEST_SKIP() << "zh_CN locale cannot be built here";
  // LOCPATH must be set before setlocale, which searches there for the new locale.
  platform::testing::ScopedEnv locpath("LOCPATH", locales);
  ASSERT_NE(nullptr, setlocale(LC_ALL, "zh_CN.UTF-8"));
  CreateLog();
  reader.LogCode(0x9000, "T", 1);
  // The locale belongs to the whole process, so it is put back before the checks and any later
  // test.
  setlocale(LC_ALL, "C");
  EXPECT_TRUE(std::regex_match(ReadAll(Log()), std::regex(std::string(kStamp) + "   0x9000   T\r\n")))
      << ReadAll(Log());
}

TEST(SwitchedLogTest, StampsAreFixedWidth) {
  EXPECT_EQ("2024/03/01 09:15:02 ", LogStamp({2024, 3, 1, 9, 15, 2}));
  // As printf's "%04d/%02d/%02d %02d:%02d:%02d " gives them, also at the edges.
  const support::LocalTime edges[] = {{999, 12, 31, 23, 59, 59}, {10000, 1, 1, 0, 0, 0}, {2024, 100, 1, 0, 0, 0},
                                      {1970, 1, 1, 0, 0, 60}, {-1, 1, 1, 0, 0, 0}, {9999, 99, 99, 99, 99, 99}};
  // The widths are minimums, not limits: year 999 gives 0999 and -1 gives -001, while year 10000
  // and month 100 keep all their digits.
  for (const auto& t : edges) {
    char expected[96];
    snprintf(expected, sizeof expected, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    EXPECT_EQ(expected, LogStamp(t));
  }
  EXPECT_EQ("2024-03-01-09-15-02", RollStamp({2024, 3, 1, 9, 15, 2}));
}

}  // namespace
}  // namespace chip

namespace chip {
namespace {

// An adapter's open: the trace file is looked for again.
class ReopenedReader : public CardReaderBase {
 public:
  int Open(int*, const char*) override {
    LookForTraceAgain();
    return 0;
  }
};

TEST(TraceLogOpenTest, TheFileIsLookedForOncePerOpen) {
  platform::testing::TempWorld world;
  SetLibraryDirForTesting(world.dir().string());
  const fs::path log = world.dataFolder() / "systeminfo.dat";
  ReopenedReader reader;
  int handle = 0;
  reader.Open(&handle, "AUTO");
  // This call finds no file, and that answer holds until the next Open, even after the file
  // appears.
  reader.LogCode(0x9000, "BEFORE", 6);
  std::ofstream(log).close();  // made while the reader is open
  reader.LogCode(0x9000, "SAME-OPEN", 9);
  EXPECT_EQ("", ReadAll(log));

  reader.Open(&handle, "AUTO");
  reader.LogCode(0x9000, "NEXT-OPEN", 9);
  EXPECT_TRUE(std::regex_match(ReadAll(log), std::regex(std::string(kStamp) + "   0x9000   NEXT-OPEN\r\n")))
      << ReadAll(log);

  // Deleted while open: nothing more is written, and it is not made again.
  fs::remove(log);
  reader.LogCode(0x9000, "GONE", 4);
  reader.LogText("separator");
  EXPECT_FALSE(fs::exists(log));
  SetLibraryDirForTesting("");
}

}  // namespace
}  // namespace chip
