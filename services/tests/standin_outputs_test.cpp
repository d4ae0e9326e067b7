// The files a stand-in writes (its record and its ports file), named where
// another user may write: it follows no link of that user's, on the way or
// at the name, writes or replaces no file of that user's, no device, FIFO
// or socket and no file with a second name, and says so before it opens a
// port; what is laid at the ports file's name while it starts stays; a
// running stand-in's ports file is not taken over by a second. And the
// lines of the record hold no control character.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "live_standin.h"
#include "platform/regular_file.h"
#include "platform/testing/file_text.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"
#include "standin_support.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;

namespace {

// The user whose links and files the cases lay: one that is neither root
// nor the test's own.
constexpr uid_t kOther = 65534;

using pt::FileText;

// A port held by a listening socket of the test's own: a stand-in that
// opened its ports before it looked at its files would fail on this port
// instead, saying so.
struct HeldPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  HeldPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
  }
  ~HeldPort() { close(fd); }
};

TEST(StandinOutputs, AnotherUsersLinkOrFileIsRefusedBeforeAPortIsOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's links and files";
  pt::TempWorld world;
  // Root's: a folder only root may enter, with a file in it.
  const fs::path secret = world.dir() / "secret";
  fs::create_directory(secret);
  fs::permissions(secret, fs::perms::owner_all);
  std::ofstream(secret / "kept") << "root's own\n";
  // A folder everyone may write, sticky, as /tmp is.
  const fs::path open = world.dir() / "open";
  fs::create_directory(open);
  ASSERT_EQ(0, chmod(open.c_str(), 01777));
  const auto othersLink = [](const fs::path& target, const fs::path& at) {
    fs::create_symlink(target, at);
    ASSERT_EQ(0, lchown(at.c_str(), kOther, kOther));
  };
  othersLink(secret / "kept", open / "at-name");   // the link at the name, to a file there
  othersLink(secret / "made", open / "to-nothing"); // to a name nothing has yet
  othersLink(secret, open / "way");                 // a link on the way
  std::ofstream(open / "theirs") << "user's own\n"; // another user's file at the name
  ASSERT_EQ(0, chown((open / "theirs").c_str(), kOther, kOther));

  struct Case {
    const char* option;
    fs::path named;
    const char* reason;  // what the message says of it
  } cases[] = {
      {"--record", open / "at-name", "link of user 65534's"},
      {"--record", open / "to-nothing", "link of user 65534's"},
      {"--record", open / "way" / "kept", "link of user 65534's"},
      {"--record", open / "way" / "made", "link of user 65534's"},
      {"--record", open / "theirs", "user 65534"},
      {"--ports-file", open / "at-name", "link of user 65534's"},
      {"--ports-file", open / "to-nothing", "link of user 65534's"},
      {"--ports-file", open / "way" / "kept", "link of user 65534's"},
      {"--ports-file", open / "way" / "made", "link of user 65534's"},
      {"--ports-file", open / "theirs", "a file of user 65534's"},
  };
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.named.string());
    HeldPort held;
    ASSERT_GT(held.port, 0);
    // Bounded: a stand-in that served would be ended by the bound.
    const pt::ProgramOutput run =
        pt::RunProgramCaught({"/usr/bin/timeout", "60", program, "--mz", std::to_string(held.port), c.option,
                              c.named.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.named.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // Nothing written behind the link or over the user's file, nothing
    // made beside either.
    EXPECT_EQ(FileText(secret / "kept"), "root's own\n");
    EXPECT_EQ(FileText(open / "theirs"), "user's own\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(secret)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    size_t inOpen = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(open)) ++inOpen;
    EXPECT_EQ(inOpen, 4u);
  }
}

// What the stand-in's files are checked against: the thing at the name,
// which it never opens, writes or replaces.
struct AtTheName {
  ino_t inode = 0;
  mode_t kind = 0;
};

AtTheName Look(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT)};
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A socket bound at `path`, open while the test runs.
struct BoundSocket {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  explicit BoundSocket(const fs::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << path;
  }
  ~BoundSocket() { close(fd); }
};

TEST(StandinOutputs, ADeviceAFifoASocketOrAFileWithASecondNameIsRefusedBeforeAPortIsOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a device";
  pt::TempWorld world;
  const fs::path dir = world.dir() / "lay";
  fs::create_directory(dir);
  // A private copy of the null device: the real one is never at stake.
  ASSERT_EQ(0, mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));
  const BoundSocket socket(dir / "socket");
  std::ofstream(dir / "kept") << "root's own\n";
  fs::create_hard_link(dir / "kept", dir / "second-name");
  const std::vector<std::string> laid = NamesIn(dir);

  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"null", "it is a device"},
      {"fifo", "it is a FIFO"},
      {"socket", "it is a socket"},
      {"second-name", "another name"},
  };
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  for (const char* option : {"--ports-file", "--record"}) {
    for (const auto& c : cases) {
      const fs::path named = dir / c.name;
      SCOPED_TRACE(std::string(option) + " " + named.string());
      const AtTheName before = Look(named);
      HeldPort held;
      ASSERT_GT(held.port, 0);
      const pt::ProgramOutput run = pt::RunProgramCaught(
          {"/usr/bin/timeout", "60", program, "--mz", std::to_string(held.port), option, named.string()});
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(named.string()), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
      const AtTheName after = Look(named);
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(after.kind, before.kind);
      EXPECT_EQ(FileText(dir / "kept"), "root's own\n");
      EXPECT_EQ(NamesIn(dir), laid);
    }
  }
}

// Lays `laid` at its name the moment a stand-in reads its scenario (a FIFO)
// for the second time: after it looked at its files, with its ports open,
// before it puts its ports file in place.
class LaidWhileStarting {
 public:
  LaidWhileStarting(const fs::path& scenario, std::function<void()> laid) : scenario_(scenario), laid_(std::move(laid)) {
    EXPECT_EQ(0, mkfifo(scenario.c_str(), 0600));
  }
  // False when the stand-in did not come to read it twice within the bound.
  bool Feed(const standin_testing::LiveStandin& standin) {
    struct stat fifo {};
    if (stat(scenario_.c_str(), &fifo) != 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto waitUntil = [&](bool open) {
      while (standin.HasOpen(fifo) != open) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    };
    for (int read = 0; read < 2; ++read) {
      const int fd = OpenForItsReader(end);
      if (fd < 0) return false;
      // The reader's open ends once this one is made; the first read is
      // over once it has closed the FIFO again, so that the next open of
      // it meets the second reader.
      if (read == 0 && !waitUntil(true)) return false;
      if (read == 1) laid_();
      const bool written = write(fd, "# nothing\n", 10) == 10;
      close(fd);
      if (!written || (read == 0 && !waitUntil(false))) return false;
    }
    return true;
  }

 private:
  int OpenForItsReader(std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
      const int fd = open(scenario_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        return fd;
      }
      if (errno != ENXIO) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }
  fs::path scenario_;
  std::function<void()> laid_;
};

TEST(StandinOutputs, WhatIsLaidAtThePortsFilesNameWhileItStartsIsNeitherFollowedNorReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's links and files";
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  struct Lay {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& kept)> lay;
  } lays[] = {
      {"another user's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "user's own\n";
         ASSERT_EQ(0, chown(at.c_str(), kOther, kOther));
       }},
      {"another user's link", [](const fs::path& at, const fs::path& kept) {
         fs::create_symlink(kept, at);
         ASSERT_EQ(0, lchown(at.c_str(), kOther, kOther));
       }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(0, mkfifo(at.c_str(), 0644)); }},
      {"a second name of a file of root's",
       [](const fs::path& at, const fs::path& kept) { fs::create_hard_link(kept, at); }},
  };
  for (const bool held : {false, true}) {
    for (const auto& l : lays) {
      SCOPED_TRACE(std::string(l.what) + (held ? ", over the file it looked at" : ", where nothing was"));
      pt::TempWorld world;
      // A folder everyone may write, sticky, as /tmp is.
      const fs::path open = world.dir() / "open";
      fs::create_directory(open);
      ASSERT_EQ(0, chmod(open.c_str(), 01777));
      const fs::path kept = world.dir() / "kept";
      std::ofstream(kept) << "root's own\n";
      const fs::path ports = open / "ports";
      if (held) std::ofstream(ports) << "from an earlier run\n";
      // What is laid goes in at the name in one step, as another user lays it.
      ino_t laidInode = 0;
      LaidWhileStarting scenario(world.dir() / "scenario", [&] {
        const fs::path aside = open / "being-laid";
        l.lay(aside, kept);
        ASSERT_EQ(0, rename(aside.c_str(), ports.c_str()));
        laidInode = Look(ports).inode;
      });
      const fs::path errors = world.dir() / "errors";
      standin_testing::LiveStandin standin({program, "--mz", "0", "--scenario", (world.dir() / "scenario").string(),
                                            "--ports-file", ports.string()},
                                           false, errors.string());
      ASSERT_TRUE(scenario.Feed(standin));
      // It says nothing: one that put its file in place says "ready".
      const std::string said = standin.ReadUntilReady();
      EXPECT_EQ(said, "");
      if (!said.empty()) standin.Signal(SIGKILL);
      const auto status = standin.WaitForEnd(std::chrono::seconds(60));
      const std::string err = FileText(errors);
      EXPECT_EQ(status, 1) << err;
      EXPECT_NE(err.find(ports.string()), std::string::npos) << err;
      EXPECT_NE(err.find("laid at the name"), std::string::npos) << err;
      // What was laid is at the name as it was laid; nothing written
      // through it, nothing left beside it.
      EXPECT_EQ(Look(ports).inode, laidInode) << "replaced by the stand-in's";
      EXPECT_EQ(FileText(kept), "root's own\n");
      EXPECT_EQ(NamesIn(open), std::vector<std::string>{"ports"});
    }
  }
}

TEST(StandinOutputs, ALiveStandinsPortsFileIsNotTakenOverByASecond) {
  pt::TempWorld world;
  const fs::path dir = world.dir() / "run";
  fs::create_directory(dir);
  const fs::path ports = dir / "ports";
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  auto first = std::make_unique<standin_testing::LiveStandin>(
      std::vector<std::string>{program, "--mz", "0", "--ports-file", ports.string()});
  const std::string said = first->ReadUntilReady();
  ASSERT_NE(said, "");
  const std::string written = FileText(ports);
  EXPECT_EQ(written + "ready\n", said);
  const AtTheName before = Look(ports);

  const pt::ProgramOutput second =
      pt::RunProgramCaught({"/usr/bin/timeout", "60", program, "--mz", "0", "--ports-file", ports.string()});
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find(ports.string()), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("a running program writes it"), std::string::npos) << second.err;
  EXPECT_EQ(Look(ports).inode, before.inode);
  EXPECT_EQ(FileText(ports), written);

  // Once the first has ended, its file is an earlier run's, which the next
  // replaces.
  first->Signal(SIGTERM);
  ASSERT_EQ(first->WaitForEnd(std::chrono::seconds(20)), 0);
  first.reset();
  standin_testing::LiveStandin next({program, "--mz", "0", "--ports-file", ports.string()});
  const std::string nextSaid = next.ReadUntilReady();
  ASSERT_NE(nextSaid, "");
  EXPECT_EQ(FileText(ports) + "ready\n", nextSaid);
  EXPECT_NE(Look(ports).inode, before.inode);
  EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"ports"});
}

TEST(StandinRecord, LinesHoldNoControlCharacter) {
  pt::TempWorld world;
  const fs::path file = world.dir() / "record.jsonl";
  standins::Recorder recorder;
  recorder.WriteTo(platform::FileDescriptor(open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  standins::RequestRecord sent;
  sent.service = "FileServer";
  // C0 controls, DEL, C1 controls (CSI U+009B, NEL U+0085) and text a shell
  // would expand, beside Chinese text, which stays as it is.
  sent.operation = "checkUpdate\x1b[2J\r\n\x7f\xc2\x9b" "31m\xc2\x85$(id)`id`\t结算";
  sent.arguments["a\x01"] = "b\x7f";
  recorder.Add(sent);
  const std::string text = FileText(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "byte " << i << " is " << static_cast<int>(c);
    if (c == 0xc2 && i + 2 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "a C1 control at " << i;
    }
  }
  EXPECT_NE(text.find("结算"), std::string::npos) << text;
  // Read back as it was sent.
  const auto read = standins::ReadRecordFile(file.string());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].operation, sent.operation);
  EXPECT_EQ(read[0].arguments, sent.arguments);
}

}  // namespace
