// The tool that writes a release's file list: a name it is given must be
// one the list holds, so that what it says of a file reaches that file.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace update
