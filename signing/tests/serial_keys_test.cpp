/*
 * Drives the exported PIN functions through both of their inputs, the serial pad and the keyboard.
 * In the pad tests the call runs on a second thread while the test body acts as the pad: it waits
 * for the request bytes, sends digits and looks for the closing byte. The keyboard tests take
 * their keys from a script file named by an environment variable. Many outputs are preset to
 * "unchanged", so that a write on failure would show.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "signing/tuvak_serial_keys.h"

namespace {

// A pseudo-terminal pair standing in for the pad: the library opens the
// slave by name, the test plays the pad on the master.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    // The test keeps its own slave descriptor open, so the master sees no hang-up when the library
    // closes the port.
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    port = name;
    // No window of the dialog layer: a script without key lines.
    std::ofstream(world.dir() / "script.txt") << "\n";
    env = std::make_unique<platform::testing::ScopedEnv>("TUVAK_DIALOG_SCRIPT",
                                                         (world.dir() / "script.txt").string());
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // What the pad receives within `ms`.
  std::string Receive(size_t count, int ms = 3000) {
    // Returns once count bytes are in, or with fewer when the time is up, so a missing byte shows
    // as a failed comparison and not as a hang. One read may bring more than count.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[64];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    return got;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(master, bytes.data(), bytes.size()));
  }
  platform::testing::TempWorld world;
  std::unique_ptr<platform::testing::ScopedEnv> env;
  int master = -1, slave = -1;
  std::string port;
};

// Digits and CR arrive in one write, so the library may not count on one key per read. The closing
// 0x83 must follow a successful entry.
TEST_F(PadTest, ReadsAPinEndedByCrInTheSameRead) {
  char pin[17] = "unchanged";
  // InputPin blocks until the entry ends, so it has to run beside the code that feeds it.
  auto result = std::async(std::launch::async,
                           [&] { return InputPin(port.c_str(), "prompt", 'P', pin); });
  EXPECT_EQ("\x1B" "M", Receive(2));
  Send("123456\r");
  ASSERT_EQ(1, result.get());
  EXPECT_STREQ("123456", pin);
  EXPECT_EQ("\x83", Receive(1));
}

TEST_F(PadTest, AskAgainOptionAndBackspace) {
  char pin[17] = {};
  auto result = std::async(std::launch::async,
                           [&] { return InputPin(port.c_str(), "prompt", 'a', pin); });
  EXPECT_EQ("\x1B" "L", Receive(2));
  // The backspace drops the whole entry, not one digit: if a 9 stayed, the expected PIN would
  // begin with 91.
  Send("99\b");
  Send("12345678901234567890\r");  // digits past the sixteenth are dropped
  ASSERT_EQ(1, result.get());
  EXPECT_STREQ("1234567890123456", pin);
}

TEST_F(PadTest, NewPinTwice) {
  struct Case {
    const char* second;
    int result;
  } cases[] = {{"2468\r", 1}, {"2469\r", -2}};
  // Both rounds use the same port, so the second also shows that the pad can be used again after
  // an entry has ended.
  for (const auto& c : cases) {
    char pin[17] = "unchanged";
    auto result = std::async(std::launch::async,
                             [&] { return ChangePin(port.c_str(), "prompt", pin); });
    EXPECT_EQ("\x1B" "M", Receive(2));
    Send("2468\r");
    // The second PIN is sent only after the pad has been asked again with 1B 4C, which keeps the
    // two entries apart.
    EXPECT_EQ("\x1B" "L", Receive(2));
    Send(c.second);
    EXPECT_EQ(c.result, result.get());
    // Differing entries answer -2 and must leave the output as it was.
    EXPECT_STREQ(c.result == 1 ? "2468" : "unchanged", pin);
    EXPECT_EQ("\x83", Receive(1));
  }
}

TEST_F(PadTest, PadThatNeverSendsItsEndKeyIsCancelledAtTheDeadline) {
  namespace reg = platform::registry;
  // Sets the time allowed for an entry to one second, so that the deadline is reached within the
  // test.
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\SerialKeys", "PinEntrySeconds",
                            reg::Value::String("1")));
  struct Case {
    const char* name;
    std::function<int(char*, char*)> call;
    int cancelled;
  } cases[] = {
      {"InputPin", [&](char* a, char*) { return InputPin(port.c_str(), "prompt", 'P', a); }, 0},
      {"ChangePin2", [&](char* a, char* b) { return ChangePin2(port.c_str(), "prompt", a, b); }, 0},
  };
  for (const auto& c : cases) {
    char a[17] = "unchanged", b[17] = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    auto result = std::async(std::launch::async, [&] { return c.call(a, b); });
    EXPECT_EQ("\x1B" "M", Receive(2)) << c.name;
    Send("12");  // and never CR
    // The call must end by itself within 5 s. Together with the check for at least 1 s below, this
    // rules out both a hang and an early cancel.
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5))) << c.name;
    EXPECT_EQ(c.cancelled, result.get()) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The digits 1 and 2 did arrive before the deadline, but an unfinished entry must not reach
    // the outputs.
    EXPECT_STREQ("unchanged", a);
    EXPECT_STREQ("unchanged", b);
    // The pad is told that the entry is over even when the deadline ended it.
    EXPECT_EQ("\x83", Receive(1)) << c.name;
  }
}

TEST(SerialKeysTest, MissingPortAndKeyboardMode) {
  char pin[17] = "unchanged";
  // A port that cannot be opened answers -1 and leaves the output alone.
  EXPECT_EQ(-1, InputPin("/nonexistent/tty", "p", 'P', pin));
  EXPECT_STREQ("unchanged", pin);

  platform::testing::TempWorld world;
  const std::string script = (world.dir() / "script.txt").string();
  platform::testing::ScopedEnv env("TUVAK_DIALOG_SCRIPT", script);
  // Each line serves one dialog. The first is confirmed empty; the second gives the old PIN 1234
  // and the new PINs 5678 and 5679, which differ and so answer -3; the third is cancelled. The
  // fourth call below finds no line left.
  std::ofstream(script) << "keys ok\nkeys 1234 ok 5678 ok 5679 ok\nkeys esc\n";
  EXPECT_EQ(0, GetInputPin("p", pin));  // Enter without digits
  EXPECT_STREQ("", pin);
  char oldPin[17], newPin[17];
  EXPECT_EQ(-3, GetChangePin("p", oldPin, newPin));
  EXPECT_EQ(-2, GetInputPin("p", pin));
  EXPECT_EQ(-1, GetInputPin("p", pin));  // no dialog can be shown
}

// The processor time this thread has spent so far.
std::chrono::microseconds ThreadTime() {
  // Processor time leaves out waiting and the work of other threads, so a busy machine disturbs
  // the comparison less than wall time would. The measured calls must therefore run on the test's
  // own thread.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::nanoseconds(t.tv_nsec));
}

// A prompt of megabytes costs an entry little however many keys come: it is
// converted only as far as a window shows it, its beginning cut at a
// character and ending in "…", and that once.
TEST(SerialKeysTest, AVeryLongPromptIsConvertedOnceAndOnlyAsFarAsItIsShown) {
  platform::testing::TempWorld world;
  const std::string script = (world.dir() / "script.txt").string();
  const std::string transcript = (world.dir() / "transcript.txt").string();
  platform::testing::ScopedEnv scriptEnv("TUVAK_DIALOG_SCRIPT", script);
  platform::testing::ScopedEnv transcriptEnv("TUVAK_DIALOG_TRANSCRIPT", transcript);
  // The key del clears all ten digits at once, since the PIN expected below is 2468 alone.
  std::ofstream(script) << "keys 1357913579 del 2468 ok\n";
  // Ten characters, each two bytes in code page 936 and three in UTF-8, so many byte positions in
  // the long prompt lie inside a character.
  const std::string sentence = platform::Utf8ToAnsi(u8"请输入卡密码再按回车");
  std::string prompt;
  while (prompt.size() < 16 * 1024 * 1024) prompt += sentence;
  // What converting the prompt once costs.
  auto before = ThreadTime();
  // Serves twice: its cost is the yardstick for the entry, and its text is the reference for the
  // last check.
  const std::string whole = platform::AnsiToUtf8(prompt);
  const auto converted = ThreadTime() - before;
  char pin[17] = "unchanged";
  before = ThreadTime();
  EXPECT_EQ(0, GetInputPin(prompt.c_str(), pin));
  const auto entered = ThreadTime() - before;
  EXPECT_STREQ("2468", pin);
  // One full conversion inside the entry would cost about as much as the yardstick, so a limit of
  // a quarter catches even a single one and still leaves room for noise.
  EXPECT_LT(entered.count(), converted.count() / 4)
      << "the entry took " << entered.count() << " us, converting the prompt " << converted.count() << " us";
  std::stringstream line;
  line << std::ifstream(transcript).rdbuf();
  const std::string text = line.str();
  const size_t from = text.find("prompt=\"");
  ASSERT_NE(from, std::string::npos) << text.substr(0, 200);
  // The 8 skips the characters of prompt=" so that only the text up to the next quote remains.
  const std::string shown = text.substr(from + 8, text.find('"', from + 8) - from - 8);
  const std::string ellipsis = u8"…";
  EXPECT_LE(shown.size(), 64u * 1024);
  // Cutting at a character may lose a few bytes below the limit. For example, 21844 characters of
  // 3 bytes and the 3 bytes of the ellipsis make 65535, within the accepted 65531 to 65536.
  EXPECT_GT(shown.size(), 64u * 1024 - 3 - ellipsis.size());
  ASSERT_GE(shown.size(), ellipsis.size());
  EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
  // Without its ellipsis, the shown text must match the start of the full conversion byte for
  // byte.
  EXPECT_EQ(whole.compare(0, shown.size() - ellipsis.size(), shown, 0, shown.size() - ellipsis.size()), 0)
      << "not the prompt's beginning";
}

}  // namespace
