// The tool that makes the site's release key pair: the counters trust that
// key, so a file already there is never written over.
#include <gtest/gtest.h>

#include "platform/testing/run_program.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using platform::testing::RunProgramCaught;
using testing::ReadText;
using testing::WriteText;

platform::testing::ProgramOutput NewKey(const fs::path& key, const fs::path& publicKey) {
  return RunProgramCaught({(fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/sign-release").string(), "--new-key",
                           key.string(), publicKey.string()});
}

TEST(SignReleaseNewKey, MakesAPairOnlyWhereNeitherFileIsThere) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem", pub = world.dir() / "release-public.pem";
  struct Case {
    const char* what;
    const char* keyText;     // laid before the run, or nullptr
    const char* publicText;  // laid before the run, or nullptr
  } cases[] = {
      {"a private key there", "the site's private key", nullptr},
      {"a public key there", nullptr, "the site's public key"},
      {"both there", "the site's private key", "the site's public key"},
  };
  for (const auto& c : cases) {
    fs::remove(key);
    fs::remove(pub);
    if (c.keyText) WriteText(key, c.keyText);
    if (c.publicText) WriteText(pub, c.publicText);
    const auto run = NewKey(key, pub);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("sign-release: "), std::string::npos) << c.what;
    EXPECT_EQ(fs::exists(key), c.keyText != nullptr) << c.what;
    EXPECT_EQ(fs::exists(pub), c.publicText != nullptr) << c.what;
    if (c.keyText) {
      EXPECT_EQ(ReadText(key), c.keyText) << c.what;
    }
    if (c.publicText) {
      EXPECT_EQ(ReadText(pub), c.publicText) << c.what;
    }
  }

  // A name that is a link is taken as there, also when it leads nowhere.
  fs::remove(key);
  fs::remove(pub);
  fs::create_symlink(world.dir() / "nowhere.pem", key);
  EXPECT_EQ(NewKey(key, pub).status, 1);
  EXPECT_FALSE(fs::exists(world.dir() / "nowhere.pem"));
  EXPECT_FALSE(fs::exists(pub));

  fs::remove(key);
  const auto run = NewKey(key, pub);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadText(key).rfind("-----BEGIN EC PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(ReadText(pub).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(fs::status(key).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A public key that cannot be written leaves no private key behind: half a
// pair would make the next run refuse.
TEST(SignReleaseNewKey, NoHalfPairWhenThePublicKeyCannotBeWritten) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem";
  const auto run = NewKey(key, world.dir() / "no-such-folder" / "release-public.pem");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(key));
}

// A signature's name that holds a link (of anyone who may write the release
// folder) gets the signature itself: what the link leads to stays as it was.
TEST(SignRelease, ASignatureNameThatIsALinkIsReplacedNotFollowed) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem", pub = world.dir() / "release-public.pem";
  ASSERT_EQ(NewKey(key, pub).status, 0);
  const fs::path release = world.dir() / "release";
  fs::create_directory(release);
  WriteText(release / "filelist.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<filelist version=\"1.0\">\n</filelist>\n");
  WriteText(release / "a.so", "a library");
  WriteText(world.dir() / "kept", "kept as it is");
  fs::create_symlink(world.dir() / "kept", release / "a.so.sig");
  fs::create_symlink(world.dir() / "made", release / "filelist.xml.sig");
  const auto run = RunProgramCaught({(fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/sign-release").string(),
                                     key.string(), release.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadText(world.dir() / "kept"), "kept as it is");
  EXPECT_FALSE(fs::exists(world.dir() / "made"));
  for (const char* name : {"a.so.sig", "filelist.xml.sig"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(release / name))) << name;
    EXPECT_GT(fs::file_size(release / name), 0u) << name;
  }
}

}  // namespace
}  // namespace update
