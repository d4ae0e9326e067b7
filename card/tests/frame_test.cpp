/*
 * Tests the frame around the card exports: error texts, log files, loading, and detection of the
 * reader service. RunExport calls a function and turns what it throws into a result code and a
 * message, ending in the suffix that AppendErrorSuffix builds. The log tests share a fixture that
 * redirects the library's folder into a temporary world, which must happen before any log call.
 * The service test writes the registry key before it loads the library state, because the state is
 * expected to reflect the key.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/log_file.h"
#include "card/readers/library_dir.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ErrorSuffixTest, FormatsFunctionAndErrorNumber) {
  struct Case {
    int function, error;
    const char* expected;
  } cases[] = {
      {5, 0x6A82, u8"---(错误函数号：5 错误号：0x6a82)"},
      {45, -1, u8"---(错误函数号：45 错误号：0xffffffff)"},
      {3, 0x10001, u8"---(错误函数号：3 错误号：0x10001)"},
  };
  for (const Case& c : cases) {
    std::string message = Utf8ToAnsi(u8"前");
    EXPECT_EQ(0, AppendErrorSuffix(&message, c.function, c.error));
    EXPECT_EQ(Utf8ToAnsi(u8"前") + Utf8ToAnsi(c.expected), message);
  }
}

TEST(ExportFrameTest, CardExceptionWithASuffixGetsTheExportsSuffixLast) {
  std::string message;
  // The exception already carries a suffix for function 45. The frame keeps it and appends its own
  // for function 5, so the text reads from the inner failure outwards.
  const int r = RunExport(5, &message, []() -> int { throw FailWith(u8"读卡器未成功初始化！", 45, -1); });
  EXPECT_EQ(-1, r);
  EXPECT_EQ(Utf8ToAnsi(u8"读卡器未成功初始化！---(错误函数号：45 错误号：0xffffffff)---(错误函数号：5 错误号：0xffffffff)"),
            message);
}

TEST(ExportFrameTest, StatusWordCodeAndUnknownException) {
  std::string message;
  EXPECT_EQ(0x6A82, RunExport(7, &message, []() -> int { throw CardException("x", 0x6A82); }));
  EXPECT_EQ(Utf8ToAnsi(u8"x---(错误函数号：7 错误号：0x6a82)"), message);
  // A foreign exception returns -1 while its text shows 0x10001, and its own "codec" is not passed
  // on. The message still holds the previous text, so this also shows that it is replaced, not
  // extended.
  EXPECT_EQ(-1, RunExport(7, &message, []() -> int { throw std::runtime_error("codec"); }));
  EXPECT_EQ(Utf8ToAnsi(u8"未知异常！---(错误函数号：7 错误号：0x10001)"), message);
  EXPECT_EQ(0, RunExport(7, &message, [] { return 0; }));
}

class LibraryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = world.dir() / "lib";
    fs::create_directories(dir);
    SetLibraryDirForTesting(dir.string());
    data = world.dataFolder();
  }
  // The override lives outside the fixture, so it would otherwise reach later tests.
  void TearDown() override { SetLibraryDirForTesting(""); }
  platform::testing::TempWorld world;
  fs::path dir;   // the library's folder
  fs::path data;  // where its logs go
};

TEST_F(LibraryFolderTest, OnlineLogIsWrittenOnlyWhenItExists) {
  LogFile log;
  EXPECT_EQ(0, log.Write("abc", 1));
  EXPECT_FALSE(fs::exists(data / "loginfo.dat"));

  // An empty file is enough to switch the log on.
  std::ofstream(data / "loginfo.dat").close();
  EXPECT_EQ(0, log.Write(Utf8ToAnsi(u8"卡号123"), -2));
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  // The text goes in as ANSI but is expected in the file as UTF-8, so the log has to convert it.
  EXPECT_TRUE(std::regex_match(ReadAll(data / "loginfo.dat"),
                               std::regex(stamp + "\r\n" + u8"卡号123" + "\r\n-2\r\n")))
      << ReadAll(data / "loginfo.dat");
}

TEST_F(LibraryFolderTest, OnlineLogRollsOverAboveThirtyMebibytes) {
  std::ofstream(data / "loginfo.dat").close();
  // 30 * 1024 * 1024 is 31457280, so this is one byte above the limit. truncate extends the file
  // without writing its content.
  ASSERT_EQ(0, truncate((data / "loginfo.dat").c_str(), 31457281));
  LogFile().Write("next", 0);
  // The new file holds just the short entry, so the old content must have moved to the dated file
  // counted below.
  EXPECT_LT(fs::file_size(data / "loginfo.dat"), 100u);
  int rolled = 0;
  for (const auto& e : fs::directory_iterator(data))
    if (std::regex_match(e.path().filename().string(),
                         std::regex(R"(loginfo\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.dat)")))
      ++rolled;
  EXPECT_EQ(1, rolled);
}

TEST_F(LibraryFolderTest, OldLogsAreDeletedBesideTheLibraryNotInTheCurrentFolder) {
  fs::create_directories(world.dir() / "1.00.0376");
  fs::create_directories(world.dir() / "cwd");
  for (const fs::path& p : {dir / "tuvakchiplog.txt", world.dir() / "1.00.0376" / "tuvakchiplog.txt",
                            world.dir() / "cwd" / "tuvakchiplog.txt"})
    std::ofstream(p).close();
  const fs::path before = fs::current_path();
  // The current folder gets a log of its own, so a deletion by relative path would be noticed.
  fs::current_path(world.dir() / "cwd");
  DeleteOldCardLogs();
  // The current folder belongs to the whole process, so it is put back before the temporary world
  // is removed.
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(dir / "tuvakchiplog.txt"));
  EXPECT_FALSE(fs::exists(world.dir() / "1.00.0376" / "tuvakchiplog.txt"));
  EXPECT_TRUE(fs::exists(world.dir() / "cwd" / "tuvakchiplog.txt"));
}

TEST(LibraryLoadTest, TheSharedLibraryLoadsAndUnloadsWithoutAnyKit) {
  platform::testing::TempWorld world;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  // Kept mapped: the registry store's cache lives as long as the process.
  void* h = dlopen((bin / "libTuvakChip.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(nullptr, h) << dlerror();
  EXPECT_EQ(0, dlclose(h));
}

TEST(ReaderServiceTest, InstalledWhenItsInstallerWroteTheKey) {
  platform::testing::TempWorld world;
  EXPECT_FALSE(DetectReaderService());
  namespace reg = platform::registry;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, kReaderServiceKey, "Start",
                            reg::Value::Dword(3)));
  EXPECT_TRUE(DetectReaderService());

  // Unloading first makes the load start afresh, with the key now present.
  UnloadCardLibrary();
  LoadCardLibrary();
  EXPECT_TRUE(ReaderServicePresent());
  EXPECT_TRUE(Terminal().readerServicePresent);
  // Handle and slot must both start at -1 after a load, before a reader has been opened.
  EXPECT_EQ(-1, Terminal().readerHandle);
  EXPECT_EQ(-1, Terminal().currentSlot);
  UnloadCardLibrary();
}

}  // namespace
}  // namespace chip
