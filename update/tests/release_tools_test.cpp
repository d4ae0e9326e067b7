// The tool that writes a release's file list: a name it is given must be
// one the list holds, so that what it says of a file reaches that file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/testing/run_program.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using platform::testing::RunProgramCaught;
using testing::Md5Hex;
using testing::ReadText;
using testing::WriteText;

class MakeFilelist : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(release / "libOne.so", "one");
    WriteText(release / "install-1.00.0200", "#!/bin/sh\n");
  }
  platform::testing::ProgramOutput Run(std::vector<std::string> options) {
    options.insert(options.begin(), {(fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/make-filelist").string(),
                                     release.string(), "1.00.0200"});
    return RunProgramCaught(options);
  }

  platform::testing::TempWorld world;
  const fs::path release = world.dir() / "release";
};

TEST_F(MakeFilelist, NamesTheListDoesNotHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* file;  // laid in the release for this case only
  } cases[] = {
      {"a name written as a path of the folder", {"--register", "./libOne.so"}, nullptr},
      {"a program written as a path of the folder", {"--runprogram", "./install-1.00.0200"}, nullptr},
      {"a name given twice", {"--runprogram", "install-1.00.0200", "--runprogram", "install-1.00.0200"}, nullptr},
      {"no file of the release", {"--register", "libNone.so"}, nullptr},
      {"the list itself", {"--register", "filelist.xml"}, "filelist.xml"},
      // The update would read it as the file "b" in a folder "a".
      {"a file named with a backslash", {"--register", "libOne.so"}, "a\\b"},
  };
  for (const auto& c : cases) {
    fs::remove(release / "filelist.xml");
    if (c.file) WriteText(release / c.file, "x");
    const auto run = Run(c.options);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("make-filelist: "), std::string::npos) << c.what;
    if (c.file) fs::remove(release / c.file);
    EXPECT_FALSE(fs::exists(release / "filelist.xml")) << c.what;
  }

  const auto run = Run({"--runprogram", "install-1.00.0200", "--register", "libOne.so"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadText(release / "filelist.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<filelist version=\"1.00.0200\">\n"
            "  <file name=\"libOne.so\" operate=\"register\" md5=\"" + Md5Hex(release / "libOne.so") +
                "\" size=\"3\"/>\n"
            "  <file name=\"install-1.00.0200\" operate=\"runprogram\" md5=\"" + Md5Hex(release / "install-1.00.0200") +
                "\" size=\"10\"/>\n</filelist>\n");
}

// A file executable in the release folder is a program of the release:
// its entry says so, and the update places it executable.
TEST_F(MakeFilelist, MarksTheReleasesProgramsExecutable) {
  WriteText(release / "tuvak-reg", "#!/bin/sh\n");
  fs::permissions(release / "tuvak-reg", fs::perms(0755));
  const auto run = Run({"--runprogram", "install-1.00.0200"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string list = ReadText(release / "filelist.xml");
  EXPECT_NE(list.find("<file name=\"tuvak-reg\" md5=\"" + Md5Hex(release / "tuvak-reg") +
                      "\" size=\"10\" executable=\"1\"/>"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("<file name=\"libOne.so\" md5=\"" + Md5Hex(release / "libOne.so") + "\" size=\"3\"/>"),
            std::string::npos)
      << list;
}

// The list is written only as a plain file of the running user's with one
// name: anything else at its name is refused, saying why, and left as it
// was.
TEST_F(MakeFilelist, WhatIsNoPlainFileOfItsOwnAtTheListsNameIsRefusedAndLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a device and another user's file";
  const fs::path list = release / "filelist.xml";
  const fs::path kept = world.dir() / "kept";
  struct Case {
    const char* what;
    std::function<void()> lay;
    const char* reason;
  } cases[] = {
      // A private copy of the null device: the real one is never at stake.
      {"a device", [&] { ASSERT_EQ(0, mknod(list.c_str(), S_IFCHR | 0666, makedev(1, 3))); }, "it is a device"},
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(list.c_str(), 0644)); }, "it is a FIFO"},
      {"a socket",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", list.c_str());
         ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
         close(fd);
       },
       "it is a socket"},
      {"another user's file",
       [&] {
         WriteText(list, "theirs");
         ASSERT_EQ(0, chown(list.c_str(), 65534, 65534));
       },
       "filelist.xml is a file of user 65534's"},
      {"a file with a second name", [&] { fs::create_hard_link(kept, list); }, "the file has another name too"},
  };
  WriteText(kept, "root's own");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(list);
    c.lay();
    struct stat before {};
    ASSERT_EQ(0, lstat(list.c_str(), &before));
    const auto run = Run({});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    struct stat after {};
    ASSERT_EQ(0, lstat(list.c_str(), &after));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadText(kept), "root's own");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(release)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filelist.xml", "install-1.00.0200", "libOne.so"}));
  }
  // A list of its own with one name is replaced.
  fs::remove(list);
  WriteText(list, "earlier");
  const auto run = Run({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadText(list).find("libOne.so"), std::string::npos);
}

}  // namespace
}  // namespace update

namespace update {
namespace {

// The install step that make-install-step writes copies the makers' kits
// from beside the previous version only: from a folder named by a version,
// and without an update's temporary files.
TEST(MakeInstallStep, CopiesFromThePreviousVersionsFolderOnly) {
  platform::testing::TempWorld world;
  const fs::path release = world.dir() / "release", root = world.dir() / "tuvak";
  const fs::path step = root / "Upgrade/install-1.00.0200", newFolder = root / "1.00.0200";
  fs::create_directories(release);
  ASSERT_EQ(platform::testing::RunProgram({(fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/make-install-step").string(),
                                           "1.00.0200", release.string()}),
            0);
  WriteText(world.dir() / "beside-the-root", "x");
  WriteText(root / "in-the-root", "x");
  for (const char* name : {"libKit.so", "libKit.so.part-Ab12Cd", "libKit.so.previous-xY34zW"})
    WriteText(root / "1.00.0100" / name, "kit");
  const fs::path set = world.dir() / "set";
  struct Case {
    const char* installed;
    std::vector<std::string> copied;  // besides the release's own tuvak-reg
    bool told;                        // the step says why it copies nothing
  } cases[] = {
      {"1.00.0100", {"libKit.so"}, false},
      {"..", {}, true},
      {".", {}, true},
      {"../tuvak/1.00.0100", {}, true},
      {"1..0", {}, true},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(newFolder);
    fs::create_directories(step.parent_path());
    fs::copy_file(release / "install-1.00.0200", step, fs::copy_options::overwrite_existing);
    // The release's tuvak-reg, as the step calls it.
    WriteText(newFolder / "tuvak-reg", "#!/bin/sh\ncase $1 in get) printf '%s\\n' '" + std::string(c.installed) +
                                           "' ;; set) printf '%s\\n' \"$5\" > '" + set.string() + "' ;; esac\n");
    fs::permissions(newFolder / "tuvak-reg", fs::perms::owner_all);
    fs::remove(set);
    const auto run = RunProgramCaught({step.string()});
    EXPECT_EQ(run.status, 0) << c.installed << ": " << run.err;
    EXPECT_EQ(ReadText(set), "1.00.0200\n") << c.installed;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(newFolder))
      if (e.path().filename() != "tuvak-reg") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.copied) << c.installed;
    EXPECT_EQ(run.err.find(std::string("the installed version '") + c.installed + "' is no version") != std::string::npos,
              c.told)
        << c.installed << ": " << run.err;
  }
}

}  // namespace
}  // namespace update
