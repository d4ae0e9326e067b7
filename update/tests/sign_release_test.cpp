// The tool that makes the site's release key pair: the counters trust that
// key, so a file already there is never written over.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"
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

// The public key written is the one of the private key made, as the tool
// holds it: another key laid at the private key's name while it works
// (here while each openssl runs, and taken away again after) is never the
// one published.
TEST(SignReleaseNewKey, WritesThePublicKeyOfThePrivateKeyItMade) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem", pub = world.dir() / "release-public.pem";
  const fs::path other = world.dir() / "other-key.pem", bin = world.dir() / "bin";
  ASSERT_EQ(RunProgramCaught({"/usr/bin/openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                              other.string()})
                .status,
            0);
  WriteText(bin / "openssl", "#!/bin/sh\n"
                             "if [ -e '" + key.string() + "' ]; then\n"
                             "  mv '" + key.string() + "' '" + key.string() + ".aside' && cp '" + other.string() +
                                 "' '" + key.string() + "'\n"
                             "  /usr/bin/openssl \"$@\"; status=$?\n"
                             "  mv -f '" + key.string() + ".aside' '" + key.string() + "'\n"
                             "  exit $status\n"
                             "fi\n"
                             "exec /usr/bin/openssl \"$@\"\n");
  fs::permissions(bin / "openssl", fs::perms(0755));
  const char* path = std::getenv("PATH");
  const platform::testing::ScopedEnv withStandIn("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  const auto run = NewKey(key, pub);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto derived = RunProgramCaught({"/usr/bin/openssl", "ec", "-in", key.string(), "-pubout"});
  ASSERT_EQ(derived.status, 0) << derived.err;
  EXPECT_EQ(ReadText(pub), derived.out);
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


// A writing folder a release tool killed while it wrote left in the release
// is no part of it: neither listed nor signed.
TEST(SignRelease, AWritingFolderAKilledToolLeftIsNoPartOfTheRelease) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem", pub = world.dir() / "release-public.pem";
  ASSERT_EQ(NewKey(key, pub).status, 0);
  const fs::path release = world.dir() / "release";
  fs::create_directories(release / ".tuvak-writing-AbC123");
  WriteText(release / "a.dat", "a");
  WriteText(release / ".tuvak-writing-AbC123" / "filelist.xml", "half written");
  const std::string tools = (fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release").string();
  const auto list = RunProgramCaught({tools + "/make-filelist", release.string(), "1.00.0200"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(ReadText(release / "filelist.xml").find("tuvak-writing"), std::string::npos);
  const auto signing = RunProgramCaught({tools + "/sign-release", key.string(), release.string()});
  ASSERT_EQ(signing.status, 0) << signing.err;
  EXPECT_TRUE(fs::exists(release / "a.dat.sig"));
  EXPECT_FALSE(fs::exists(release / ".tuvak-writing-AbC123" / "filelist.xml.sig"));
}

std::string Tool(const char* name) { return (fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release" / name).string(); }

// What a folder holds, every name below it with its text (a link's with
// where it leads).
std::map<std::string, std::string> Held(const fs::path& folder) {
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink())
      held[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      held[name] = ReadText(entry.path());
    else
      held[name] = "folder";
  }
  return held;
}

// The release tools run as root write their files (the key pair, the
// install step, the file list, the signatures) only where no link of
// another user's leads: one on the way to the folder written, or at the
// name written, is refused, saying whose it is, and nothing is written
// behind it. A link of root's own on the way is followed.
TEST(ReleaseToolsAsRoot, AnotherUsersLinkOnTheWayOrAtTheNameIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's links";
  constexpr uid_t kOther = 65534;
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem";
  ASSERT_EQ(NewKey(key, world.dir() / "release-public.pem").status, 0);
  // Root's: a folder only root may enter, with a file in it.
  const fs::path secret = world.dir() / "secret";
  fs::create_directory(secret);
  fs::permissions(secret, fs::perms::owner_all);
  WriteText(secret / "kept", "root's own");
  // A folder everyone may write, sticky, as /tmp is.
  const fs::path open = world.dir() / "open";
  fs::create_directory(open);
  ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
  const fs::path release = world.dir() / "release";
  fs::create_directory(release);
  WriteText(release / "filelist.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<filelist version=\"1.0\">\n</filelist>\n");
  WriteText(release / "a.so", "a library");

  struct Case {
    const char* what;
    fs::path link;     // another user's, laid for this case only
    fs::path leadsTo;  // where it leads
    std::vector<std::string> run;
    fs::path notMade;  // a file the run would make besides, or empty
  } cases[] = {
      {"the install step's folder", open / "release", release,
       {Tool("make-install-step"), "1.00.0200", (open / "release").string() + "/"}, {}},
      {"the file list's folder", open / "release", release,
       {Tool("make-filelist"), (open / "release").string(), "1.00.0200"}, {}},
      {"the signatures' folder", open / "release", release,
       {Tool("sign-release"), key.string(), (open / "release" / ".").string()}, {}},
      {"the new private key's folder", open / "way", secret,
       {Tool("sign-release"), "--new-key", (open / "way" / "key.pem").string(), (world.dir() / "public.pem").string()},
       world.dir() / "public.pem"},
      {"the new public key's folder", open / "way", secret,
       {Tool("sign-release"), "--new-key", (world.dir() / "key.pem").string(), (open / "way" / "public.pem").string()},
       world.dir() / "key.pem"},
      {"the install step's name", release / "install-1.00.0200", secret / "kept",
       {Tool("make-install-step"), "1.00.0200", release.string()}, {}},
      {"the file list's name", release / "filelist.xml", secret / "kept",
       {Tool("make-filelist"), release.string(), "1.00.0200"}, {}},
      {"a signature's name", release / "a.so.sig", secret / "kept", {Tool("sign-release"), key.string(), release.string()},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path aside = world.dir() / "aside";
    // A file the link takes the name of waits beside the release meanwhile.
    if (fs::exists(fs::symlink_status(c.link))) fs::rename(c.link, aside);
    fs::create_symlink(c.leadsTo, c.link);
    ASSERT_EQ(::lchown(c.link.c_str(), kOther, kOther), 0);
    const auto releaseHeld = Held(release);
    const auto run = RunProgramCaught(c.run);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.link.string() + " is a link of user 65534's"), std::string::npos) << run.err;
    EXPECT_EQ(Held(release), releaseHeld);
    EXPECT_EQ(Held(secret), (std::map<std::string, std::string>{{"kept", "root's own"}}));
    if (!c.notMade.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.notMade)));
    }
    fs::remove(c.link);
    if (fs::exists(fs::symlink_status(aside))) fs::rename(aside, c.link);
  }

  // Root's own links on the way are followed.
  const fs::path mine = world.dir() / "mine" / "release", keys = world.dir() / "keys";
  fs::create_symlink("release/..", mine.parent_path());
  fs::create_directory(keys);
  fs::create_symlink(keys, open / "keys");
  struct Run {
    std::vector<std::string> run;
    fs::path made;
  } runs[] = {
      {{Tool("make-install-step"), "1.00.0200", mine.string()}, release / "install-1.00.0200"},
      {{Tool("make-filelist"), mine.string(), "1.00.0200", "--runprogram", "install-1.00.0200"}, release / "filelist.xml"},
      {{Tool("sign-release"), key.string(), mine.string()}, release / "filelist.xml.sig"},
      {{Tool("sign-release"), "--new-key", (open / "keys" / "key.pem").string(), (open / "keys" / "public.pem").string()},
       keys / "public.pem"},
  };
  for (const auto& r : runs) {
    const auto run = RunProgramCaught(r.run);
    EXPECT_EQ(run.status, 0) << r.run[0] << ": " << run.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(r.made))) << r.made;
  }
  EXPECT_NE(ReadText(release / "filelist.xml").find("install-1.00.0200"), std::string::npos);
  for (const char* name : {"a.so.sig", "install-1.00.0200.sig"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(release / name))) << name;
  }
  EXPECT_EQ(fs::status(release / "install-1.00.0200").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(keys / "key.pem").permissions(), fs::perms(0600));
}

// A file the release tools write over holds its earlier content or its new
// content whole at every instant: a counter's update or a copy taken beside
// the tools never finds the name empty. No name they write is removed or
// moved away, even for a moment: each is put by one rename over it.
TEST(ReleaseTools, EveryFileTheyWriteOverIsAtItsNameAtEveryInstant) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "release-key.pem";
  ASSERT_EQ(NewKey(key, world.dir() / "release-public.pem").status, 0);
  const fs::path release = world.dir() / "release";
  WriteText(release / "a.so", "a library");
  const std::vector<std::vector<std::string>> runs = {
      {Tool("make-install-step"), "1.00.0200", release.string()},
      {Tool("make-filelist"), release.string(), "1.00.0200", "--runprogram", "install-1.00.0200"},
      {Tool("sign-release"), key.string(), release.string()},
  };
  for (const auto& r : runs) ASSERT_EQ(RunProgramCaught(r).status, 0) << r[0];
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, release.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  // Written over by the same runs again.
  for (const auto& r : runs) {
    const auto run = RunProgramCaught(r);
    ASSERT_EQ(run.status, 0) << r[0] << ": " << run.err;
  }
  std::set<std::string> placed, gone;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string name = event->len > 0 ? event->name : "";
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) placed.insert(name);
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) gone.insert(name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  for (const char* name :
       {"install-1.00.0200", "filelist.xml", "a.so.sig", "install-1.00.0200.sig", "filelist.xml.sig"}) {
    EXPECT_EQ(placed.count(name), 1u) << name << " was not written anew";
    EXPECT_EQ(gone.count(name), 0u) << name << " was gone for a moment";
  }
}

// The release tools run as root refuse, before they write anything, a key
// folder or a release folder that another user than root may change: one
// of another user's, one that everyone or a group may write, and one of
// root's in such a folder. The message names the folder and whose it is or
// who may write it. A sticky folder on the way passes: nobody else may
// rename or remove root's names in it.
TEST(ReleaseToolsAsRoot, AFolderAnotherUserMayChangeIsRefusedBeforeAnythingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's folders";
  constexpr uid_t kOther = 65534;
  platform::testing::TempWorld world;
  const fs::path keys = world.dir() / "keys";
  fs::create_directory(keys);
  const fs::path key = keys / "release-key.pem";
  ASSERT_EQ(NewKey(key, keys / "release-public.pem").status, 0);
  const fs::path good = world.dir() / "good";
  WriteText(good / "filelist.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<filelist version=\"1.0\">\n</filelist>\n");
  struct Case {
    const char* what;
    std::function<void(const fs::path& base)> lay;  // lays base/"f" (the folder used) and what it is in
    const char* offender;                           // the folder the message names, inside base
    std::string said;                               // what it says of it
  } cases[] = {
      {"a folder of another user's", [&](const fs::path& b) { ASSERT_EQ(chown((b / "f").c_str(), kOther, kOther), 0); },
       "f", "{} is a folder of user 65534's"},
      {"a folder everyone may write", [](const fs::path& b) { ASSERT_EQ(chmod((b / "f").c_str(), 0777), 0); }, "f",
       "everyone may write {}"},
      {"a folder a group may write",
       [&](const fs::path& b) {
         ASSERT_EQ(chown((b / "f").c_str(), 0, kOther), 0);
         ASSERT_EQ(chmod((b / "f").c_str(), 0775), 0);
       },
       "f", "group 65534 may write {}"},
      {"root's folder in one of another user's",
       [&](const fs::path& b) { ASSERT_EQ(chown(b.c_str(), kOther, kOther), 0); }, "", "{} is a folder of user 65534's"},
      {"root's folder in one everyone may write",
       [](const fs::path& b) { ASSERT_EQ(chmod(b.c_str(), 0777), 0); }, "", "everyone may write {}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path base = world.dir() / ("case-" + std::to_string(++n)), folder = base / "f";
    WriteText(folder / "a.so", "a library");
    WriteText(folder / "filelist.xml", ReadText(good / "filelist.xml"));
    fs::copy_file(key, folder / "release-key.pem");
    c.lay(base);
    std::string said = c.said;
    said.replace(said.find("{}"), 2, (*c.offender ? base / c.offender : base).string());
    const std::vector<std::vector<std::string>> runs = {
        {Tool("make-install-step"), "1.00.0200", folder.string()},
        {Tool("make-filelist"), folder.string(), "1.00.0200"},
        {Tool("sign-release"), key.string(), folder.string()},
        {Tool("sign-release"), (folder / "release-key.pem").string(), good.string()},
        {Tool("sign-release"), "--new-key", (folder / "new-key.pem").string(), (keys / "new-public.pem").string()},
        {Tool("sign-release"), "--new-key", (keys / "new-key.pem").string(), (folder / "new-public.pem").string()},
    };
    for (const auto& r : runs) {
      SCOPED_TRACE(r[1] + " " + r[2]);
      const auto folderHeld = Held(folder), keysHeld = Held(keys), goodHeld = Held(good);
      const auto run = RunProgramCaught(r);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
      EXPECT_EQ(Held(folder), folderHeld);
      EXPECT_EQ(Held(keys), keysHeld);
      EXPECT_EQ(Held(good), goodHeld);
    }
  }

  // A sticky folder everyone may write, on the way to a key folder and a
  // release folder of root's, passes; so does the sticky folder itself as
  // the folder of a new key pair.
  const fs::path sticky = world.dir() / "sticky";
  fs::create_directory(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  WriteText(sticky / "release" / "a.so", "a library");
  const std::vector<std::vector<std::string>> runs = {
      {Tool("sign-release"), "--new-key", (sticky / "key.pem").string(), (sticky / "public.pem").string()},
      {Tool("make-filelist"), (sticky / "release").string(), "1.00.0200"},
      {Tool("sign-release"), (sticky / "key.pem").string(), (sticky / "release").string()},
  };
  for (const auto& r : runs) {
    const auto run = RunProgramCaught(r);
    EXPECT_EQ(run.status, 0) << r[0] << ": " << run.err;
  }
  EXPECT_TRUE(fs::exists(sticky / "release" / "filelist.xml.sig"));
}

}  // namespace
}  // namespace update
