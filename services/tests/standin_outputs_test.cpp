// The files a stand-in writes (its record and its ports file), named where
// another user may write: it follows no link of that user's, on the way or
// at the name, and replaces no file of that user's, and says so before it
// opens a port. And the lines of the record hold no control character.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/regular_file.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"
#include "standin_support.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;

namespace {

// The user whose links and files the cases lay: one that is neither root
// nor the test's own.
constexpr uid_t kOther = 65534;

std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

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
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "tuvak-ice-standins").string();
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
    EXPECT_EQ(Text(secret / "kept"), "root's own\n");
    EXPECT_EQ(Text(open / "theirs"), "user's own\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(secret)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    size_t inOpen = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(open)) ++inOpen;
    EXPECT_EQ(inOpen, 4u);
  }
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
  const std::string text = Text(file);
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
