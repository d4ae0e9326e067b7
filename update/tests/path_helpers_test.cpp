/*
 * Checks how paths are brought to one spelling, which names pass as entries, versions and install
 * roots, how the head of a file is digested and how a single folder is made. The digest and folder
 * tests use real files below a TempWorld of their own, so no test depends on another. FileMd5Hex
 * reports failure by returning -1, MakeDirectory by an exception whose whole text is compared.
 */
#include "update/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"

namespace update {
namespace {

namespace fs = std::filesystem;

// A ".." is dropped only where it would climb above the root: "/../../x" gives "/x", but "a/../b"
// stays whole. A trailing slash goes unless it is the root's own, as in "C:/".
TEST(SimplifyPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\Client\\/2.01", "D:/Client/2.01"},
      {"/2.01", "/2.01"},
      {"a/./b/", "a/b"},
      {"/../../x", "/x"},
      {"./a", "a"},
      {"C:/.", "C:/"},
      {"C:/", "C:/"},
      {"/.", "/"},
      {"/..", "/"},
      {"a/../b", "a/../b"},
      {"\\\\srv\\share\\x", "\\\\srv/share/x"},
      {"a///b", "a/b"},
      {"/opt/tuvak/1.00.0200/bin\\a.so", "/opt/tuvak/1.00.0200/bin/a.so"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SimplifyPath(in), out) << in;
}

// Dots inside a name are harmless, so "a..b" passes, while "a/.." is refused although it climbs no
// higher than its start.
TEST(EntryNames, OnlyNamesInsideTheirDirectoryAreAccepted) {
  const std::pair<std::string, bool> cases[] = {
      {"a.dll", true},        {"bin/a.so", true},   {"bin\\a.so", true},  {"./a", true},
      {"a..b", true},         {"../x.dll", false},  {"a/../../x", false}, {"a/..", false},
      {"/etc/passwd", false}, {"\\x.dll", false},   {"C:/x.dll", false},  {"c:x.dll", false},
      {"\\\\srv\\x", false},  {"..\\x.dll", false},
  };
  for (const auto& [name, accepted] : cases) EXPECT_EQ(IsAcceptedEntryName(name), accepted) << name;
}

TEST(VersionNames, OnlyOnePlainElement) {
  const std::pair<std::string, bool> cases[] = {
      {"1.00.0200", true}, {"v2_beta-1", true}, {"", false},       {".", false},          {"..", false},
      {"../x", false},     {"a/b", false},      {"a\\b", false},   {"C:", false},         {"1.0 2", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainVersionName(name), plain) << name;
  EXPECT_TRUE(IsUsableInstallRoot("/opt/tuvak"));
  EXPECT_FALSE(IsUsableInstallRoot(""));
  EXPECT_FALSE(IsUsableInstallRoot("opt/tuvak"));
  // Without a slash after the colon, a drive path is relative to that drive's current folder.
  EXPECT_FALSE(IsUsableInstallRoot("C:Program Filestuvak"));
}

TEST(FileMd5Hex, DigestsTheFirstSizeBytes) {
  platform::testing::TempWorld world;
  const fs::path empty = world.dir() / "empty", text = world.dir() / "text";
  std::ofstream(empty).close();
  std::ofstream(text) << "abcdef";
  std::string out;
  EXPECT_EQ(FileMd5Hex(out, empty.string(), 0), 0);
  EXPECT_EQ(out, "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(FileMd5Hex(out, text.string(), 3), 0);
  EXPECT_EQ(out, "900150983CD24FB0D6963F7D28E17F72");  // "abc"
  // A size past the end is no error: asking for 100 of 6 bytes digests those 6.
  EXPECT_EQ(FileMd5Hex(out, text.string(), 100), 0);
  EXPECT_EQ(out, "E80B5017098950FC58AAD83C8C14978E");  // the whole "abcdef"
  out = "unchanged";
  EXPECT_EQ(FileMd5Hex(out, (world.dir() / "missing").string(), 3), -1);
  EXPECT_EQ(out, "unchanged");
}

TEST(MakeDirectory, OneLevelOnly) {
  platform::testing::TempWorld world;
  const std::string dir = (world.dir() / "v").string();
  MakeDirectory(dir);
  MakeDirectory(dir + "/");  // already there
  EXPECT_TRUE(IsDirectory(dir));
  // Neither x nor y exists, so this would take two levels. The expected message has the backslash
  // already turned into a slash.
  const std::string deep = world.dir().string() + "/x\\y";
  try {
    MakeDirectory(deep);
    FAIL() << "made " << deep;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              platform::Utf8ToAnsi(u8"不能建立目录:") + world.dir().string() + "/x/y : No such file or directory");
  }
  EXPECT_FALSE(IsDirectory(world.dir().string() + "/x"));
}

// A folder that cannot be made is named with the system's reason; a file of
// its name is no folder, and stays as it is.
TEST(MakeDirectory, SaysTheSystemsReason) {
  platform::testing::TempWorld world;
  std::ofstream(world.dir() / "file") << "a file";
  // "File exists" is an error only because a file holds the name; the test above makes an existing
  // folder twice without one.
  const std::pair<std::string, std::string> cases[] = {
      {"file", "File exists"},
      {"file/v", "Not a directory"},
      {"missing/v", "No such file or directory"},
  };
  for (const auto& [name, reason] : cases) {
    const std::string path = (world.dir() / name).string();
    try {
      MakeDirectory(path);
      ADD_FAILURE() << "made " << path;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), platform::Utf8ToAnsi(u8"不能建立目录:") + path + " : " + reason);
    }
  }
  std::ifstream in(world.dir() / "file");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "a file");
}

}  // namespace
}  // namespace update
