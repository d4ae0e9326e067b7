#include "platform/dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/dialog_child.h"
#include "platform/dialog_protocol.h"
#include "platform/testing/no_dialog_form.h"
#include "platform/testing/scoped_env.h"
#include "platform/window_show_bound.h"

namespace dlg = platform::dialog;
using platform::testing::ScopedEnv;
using platform::testing::TempWorld;

namespace {

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DialogTest : public ::testing::Test {
 protected:
  void Script(const std::string& text) { std::ofstream(script_) << text; }
  std::string Transcript() { return ReadAll(transcript_); }

  TempWorld world_;
  std::filesystem::path script_ = world_.dir() / "dialogs.txt";
  std::filesystem::path transcript_ = world_.dir() / "transcript.txt";
  ScopedEnv scriptEnv_{"TUVAK_DIALOG_SCRIPT", script_.string()};
  ScopedEnv transcriptEnv_{"TUVAK_DIALOG_TRANSCRIPT", transcript_.string()};
};

TEST_F(DialogTest, MessageBoxAnswersFromTheScriptInOrder) {
  struct Case {
    const char* answer;
    dlg::Buttons buttons;
    dlg::Focus focus;
    std::optional<int> expected;
  } cases[] = {
      {"ok", dlg::Buttons::OkCancel, dlg::Focus::Cancel, dlg::kOk},
      {"cancel", dlg::Buttons::OkCancel, dlg::Focus::Ok, dlg::kCancel},
      {"enter", dlg::Buttons::Ok, dlg::Focus::Ok, dlg::kOk},
      {"enter", dlg::Buttons::OkCancel, dlg::Focus::Cancel, dlg::kCancel},
      {"enter", dlg::Buttons::OkCancel, dlg::Focus::Ok, dlg::kOk},
      {"fail", dlg::Buttons::Ok, dlg::Focus::Ok, std::nullopt},
  };
  std::string script = "# answers\n\n";
  for (const auto& c : cases) script += std::string("msgbox ") + c.answer + "\n";
  Script(script);
  for (const auto& c : cases)
    EXPECT_EQ(dlg::MessageBox("text", "caption", c.buttons, c.focus), c.expected) << c.answer;
  // The script is used up: the next box cannot be shown.
  EXPECT_EQ(dlg::MessageBox("text", "caption", dlg::Buttons::Ok, dlg::Focus::Ok), std::nullopt);
}

TEST_F(DialogTest, AnswerOfAnotherKindIsNotTakenAndTheDialogIsNotShown) {
  Script("wait\nmsgbox ok\n");
  EXPECT_EQ(dlg::MessageBox("t", "c", dlg::Buttons::Ok, dlg::Focus::Ok), std::nullopt);
  EXPECT_EQ(ReadAll(script_), "wait\nmsgbox ok\n");
}

TEST_F(DialogTest, TakenAnswerLeavesTheRestOfTheScriptAsItWas) {
  // The lines skipped before the answer stay; a long rest and an empty one.
  const std::string tail(5000, 'x');
  Script("# answers\n\nmsgbox ok\nwait\n" + tail + "\nmsgbox cancel\n");
  EXPECT_EQ(dlg::MessageBox("t", "c", dlg::Buttons::Ok, dlg::Focus::Ok), dlg::kOk);
  EXPECT_EQ(ReadAll(script_), "# answers\n\nwait\n" + tail + "\nmsgbox cancel\n");
  Script("msgbox cancel");
  EXPECT_EQ(dlg::MessageBox("t", "c", dlg::Buttons::OkCancel, dlg::Focus::Ok), dlg::kCancel);
  EXPECT_EQ(ReadAll(script_), "");
}

TEST_F(DialogTest, MessageBoxTranscriptTellsWhatWasShown) {
  Script("msgbox enter\n");
  dlg::MessageBox("line one\r\nline two", "标题", dlg::Buttons::OkCancel, dlg::Focus::Cancel);
  EXPECT_EQ(Transcript(),
            "msgbox caption=\"标题\" text=\"line one\\r\\nline two\" buttons=ok,cancel "
            "focus=cancel answer=2\n");
}

TEST_F(DialogTest, WaitCallsCancelWhenScriptedAndEndsWhenTheWorkIsDone) {
  Script("wait cancel@50 cancel@100\n");
  dlg::Completion done;
  std::atomic<int> cancels{0};
  std::thread worker;
  auto end = dlg::RunWait(
      {"caption", "text", 90, std::chrono::milliseconds(10)},
      [&] {
        worker = std::thread([&] {
          while (cancels.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          done.Signal();
        });
      },
      [&] { ++cancels; }, done);
  worker.join();
  EXPECT_EQ(end, dlg::WaitEnd::Finished);
  EXPECT_EQ(cancels.load(), 2);
  auto t = Transcript();
  EXPECT_NE(t.find("wait caption=\"caption\" text=\"text\" max=90 tick=10"), std::string::npos) << t;
  EXPECT_NE(t.find("cancels=2"), std::string::npos) << t;
}

TEST_F(DialogTest, WaitProgressAdvancesOneStepPerTickAndStopsAtItsEnd) {
  Script("wait\nwait\n");
  for (auto [max, expected] : {std::pair{90, 0}, std::pair{3, 3}}) {
    dlg::Completion done;
    std::thread worker;
    dlg::RunWait({"c", "t", max, std::chrono::milliseconds(5)},
                 [&] {
                   worker = std::thread([&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(max == 3 ? 100 : 0));
                     done.Signal();
                   });
                 },
                 [] {}, done);
    worker.join();
  }
  auto t = Transcript();
  EXPECT_NE(t.find("max=3 tick=5 position=3 "), std::string::npos) << t;
}

TEST_F(DialogTest, WaitThatCannotBeShownNeverStartsTheWork) {
  for (const char* script : {"wait fail\n", "msgbox ok\n", ""}) {
    Script(script);
    dlg::Completion done;
    bool started = false;
    auto end = dlg::RunWait({"c", "t", 9, std::chrono::milliseconds(333)}, [&] { started = true; },
                            [] {}, done);
    EXPECT_EQ(end, dlg::WaitEnd::NotShown) << script;
    EXPECT_FALSE(started) << script;
  }
}

TEST_F(DialogTest, KeyEntryPassesTheScriptedKeysThenCloses) {
  Script("keys 12 del ok esc\n");
  auto keys = dlg::KeyEntry::Open("caption");
  ASSERT_TRUE(keys);
  std::string seen;
  for (;;) {
    auto k = keys->Next(std::chrono::milliseconds(10));
    ASSERT_TRUE(k);
    if (k->kind == dlg::KeyKind::Closed) break;
    switch (k->kind) {
      case dlg::KeyKind::Digit: seen += k->digit; break;
      case dlg::KeyKind::Delete: seen += 'D'; break;
      case dlg::KeyKind::Confirm: seen += 'O'; break;
      case dlg::KeyKind::Decline: seen += 'E'; break;
      default: break;
    }
  }
  EXPECT_EQ(seen, "12DOE");
  keys->Show("PIN:", 3);
  keys.reset();
  // The transcript shows masks only.
  EXPECT_EQ(Transcript(), "keys caption=\"caption\" prompt=\"PIN:\" shown=***\n");
  // The digits are gone from the script once used.
  EXPECT_EQ(ReadAll(script_), "");
}

}  // namespace

namespace {

namespace protocol = platform::dialog::protocol;

TEST(DialogProtocol, TextsCrossAsOneLineOfFields) {
  const std::vector<std::string> fields = {"msgbox", "okcancel", "cancel", "门诊实时结算提示",
                                           "line one\r\nline\ttwo \\ end", ""};
  const std::string line = protocol::Line(fields);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5);
  EXPECT_EQ(protocol::Fields(line.substr(0, line.size() - 1)), fields);
}

// A window has 15 s to come; only a build with the tests takes another bound
// where one is set, above 0.
TEST(WindowShowBound, IsFifteenSecondsUnlessATestSetsAnother) {
  using std::chrono::milliseconds;
  {
    const ScopedEnv set("TUVAK_WINDOW_SHOW_BOUND_MS", "2500");
    EXPECT_EQ(platform::WindowShowBound(), milliseconds(2500));
  }
  EXPECT_EQ(platform::WindowShowBound(), milliseconds(15000));
  for (const char* unusable : {"0", "-5", "", "2s", "many"}) {
    const ScopedEnv set("TUVAK_WINDOW_SHOW_BOUND_MS", unusable);
    EXPECT_EQ(platform::WindowShowBound(), milliseconds(15000)) << unusable;
  }
}

// A display is set and the window program lies beside this program, but its
// window cannot come up (no X server there): the layer goes on to the next
// form, and with none the box is not shown.
TEST(DialogWindowForm, ProgramThatCannotShowItsWindowCountsAsNoWindow) {
  ASSERT_TRUE(std::filesystem::exists(TUVAK_BINARY_DIR "/bin/TuvakDialog"));
  auto answer = platform::testing::WithoutDialogForms([] {
    setenv("DISPLAY", ":250", 1);
    auto r = dlg::MessageBox("text", "caption", dlg::Buttons::Ok, dlg::Focus::Ok);
    return r ? *r : -1;
  });
  EXPECT_EQ(answer, -1);
  auto keys = platform::testing::WithoutDialogForms([] {
    setenv("DISPLAY", ":250", 1);
    return dlg::KeyEntry::Open("caption") ? 1 : 0;
  });
  EXPECT_EQ(keys, 0);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// The window program's end shows as the end of its messages at once, even
// while another process (here one it left behind) still holds its socket;
// what it wrote before it ended still counts.
TEST(DialogChild, EndsAtOnceWhenTheProgramEndsWhileItsSocketIsHeldElsewhere) {
  TempWorld world;
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::vector<std::string>> lines;
  } cases[] = {
      {"silent", "sleep 5 2>/dev/null &\nexit 0\n", {}},
      {"answered", "sleep 5 2>/dev/null &\nprintf 'answer\\t1\\n'\nexit 0\n", {{"answer", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = (world.dir() / c.name).string();
    std::ofstream(program) << "#!/bin/sh\n" << c.body;
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    auto child = dlg::detail::DialogChild::Start(program, {"msgbox"});
    ASSERT_TRUE(child);
    auto read = std::async(std::launch::async, [&] {
      std::vector<std::vector<std::string>> got;
      for (;;) {
        auto line = child->Next(std::chrono::milliseconds(-1));
        if (!line || line->empty()) return got;
        got.push_back(*line);
      }
    });
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(read.get(), c.lines);
  }
}

// What a window program says before its window is shown ("shown" comes
// first from the project's own program, but the layer does not count on
// it): an answer, keys typed, are kept and come in their order, before what
// it says after.
TEST(DialogChild, WhatComesBeforeShownIsKeptInItsOrder) {
  TempWorld world;
  struct Case {
    const char* name;
    const char* said;  // by the program, at once
    std::vector<std::vector<std::string>> lines;
  } cases[] = {
      {"a message box answered", "answer\\t1\\nshown\\n", {{"answer", "1"}}},
      {"keys typed before and after",
       "key\\tdigit\\t1\\nkey\\tdigit\\t2\\nkey\\tok\\nshown\\nkey\\tesc\\n",
       {{"key", "digit", "1"}, {"key", "digit", "2"}, {"key", "ok"}, {"key", "esc"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = (world.dir() / "window-program").string();
    // It reads what the layer sends until the layer closes its input, as the
    // window program does.
    std::ofstream(program) << "#!/bin/sh\nprintf '" << c.said << "'\nexec cat >/dev/null\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    auto child = dlg::detail::DialogChild::Start(program, {"msgbox", "ok", "ok", "c", "t"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitShown(30s, {}));
    std::vector<std::vector<std::string>> got;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         got.size() < c.lines.size() && std::chrono::steady_clock::now() < end;) {
      auto line = child->Next(1s);
      if (!line) continue;
      if (line->empty()) break;
      got.push_back(*line);
    }
    EXPECT_EQ(got, c.lines);
  }
}

// True while a process of that id is there, a zombie not yet reaped too.
bool ProcessThere(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// The window program is ended when its dialog goes, and the dialog goes only
// once the program has ended and been reaped, so that neither it nor its
// window is there when the caller goes on: one whose window never came is
// killed at once, not told to close and given the close's grace; one whose
// window came is told to close, and killed when it has not ended by the end
// of the grace or by the caller's own end, whichever comes first, the end of
// its window not waited for past the caller's own end.
TEST(DialogChild, TheProgramIsEndedAndReapedBeforeItsDialogGoes) {
  using Child = dlg::detail::DialogChild;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    bool shown;    // the program says "shown"
    bool closes;   // it ends at the end of its input (else only killed)
    std::optional<milliseconds> callersEnd;  // from when the dialog goes
    bool endsItself;
    milliseconds least, most;  // the dialog's going takes
  } cases[] = {
      {"its window never came", false, true, std::nullopt, false, milliseconds(0), Child::kEndGrace / 2},
      {"its window came, it closes", true, true, std::nullopt, true, milliseconds(0), Child::kEndGrace},
      {"its window came, it does not close", true, false, std::nullopt, false, Child::kEndGrace,
       Child::kEndGrace + Child::kKilledEndBound},
      {"its window came, it does not close, the caller's end has passed", true, false, milliseconds(0), false,
       milliseconds(0), Child::kEndGrace / 2},
      {"its window came, it does not close, the caller's end far off", true, false, 20 * Child::kEndGrace, false,
       Child::kEndGrace, Child::kEndGrace + Child::kKilledEndBound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    const auto dir = world.dir();
    const std::string program = (dir / "window-program").string();
    // It tells its process id (a file that appears whole) before anything else.
    std::ofstream(program) << "#!/bin/sh\n"
                           << "echo $$ >'" << (dir / "pid.tmp").string() << "' && mv '" << (dir / "pid.tmp").string()
                           << "' '" << (dir / "pid").string() << "'\n"
                           << (c.shown ? "printf 'shown\\n'\n" : "")
                           << (c.closes ? "while read -r line; do :; done\n: >'" + (dir / "ended").string() + "'\n"
                                        : "exec sleep 600\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    auto child = Child::Start(program, {"msgbox", "ok", "ok", "c", "t"});
    ASSERT_TRUE(child);
    if (c.shown) {
      ASSERT_TRUE(child->WaitShown(30s, {}));
    }
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         !std::filesystem::exists(dir / "pid") && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(10ms);
    pid_t pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0) << "the program never started";
    const auto going = std::chrono::steady_clock::now();
    if (c.callersEnd) child->EndBy(going + *c.callersEnd);
    child.reset();
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - going);
    EXPECT_FALSE(ProcessThere(pid)) << "the program is still there";
    EXPECT_EQ(std::filesystem::exists(dir / "ended"), c.endsItself);
    EXPECT_GE(took.count(), c.least.count()) << "ms";
    EXPECT_LT(took.count(), c.most.count()) << "ms";
    if (ProcessThere(pid)) kill(pid, SIGKILL);
  }
}

// Only a Wayland session is there (no X display): the dialogs take the window
// program as they do on X, and it turns to the Wayland display. A socket
// stands in for the compositor; it sees the program connect and hangs up,
// so the program cannot put a window up and the box counts as not shown.
TEST(DialogWindowForm, WaylandSessionAloneGetsTheWindowProgram) {
  ASSERT_TRUE(std::filesystem::exists(TUVAK_BINARY_DIR "/bin/TuvakDialog"));
  TempWorld world;
  const std::string path = (world.dir() / "wayland-0").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // The compositor's stand-in is a process of its own, made while this
  // program runs no other thread: the dialog is called in a forked child
  // (WithoutDialogForms), and a fork beside a running thread may leave the
  // child holding a lock of that thread for good.
  int seen[2];
  ASSERT_EQ(pipe2(seen, O_CLOEXEC), 0);
  const pid_t compositor = fork();
  ASSERT_GE(compositor, 0);
  if (compositor == 0) {
    pollfd p{listener, POLLIN, 0};
    char connected = 0;
    if (poll(&p, 1, 20000) > 0) {
      const int peer = accept(listener, nullptr, nullptr);
      if (peer >= 0) close(peer), connected = 1;
    }
    _exit(write(seen[1], &connected, 1) == 1 ? 0 : 1);
  }
  close(seen[1]);
  const std::string runtime = world.dir().string();
  auto answer = platform::testing::WithoutDialogForms([&] {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    auto r = dlg::MessageBox("text", "caption", dlg::Buttons::Ok, dlg::Focus::Ok);
    return r ? *r : -1;
  });
  char connected = 0;
  EXPECT_EQ(read(seen[0], &connected, 1), 1);
  close(seen[0]);
  waitpid(compositor, nullptr, 0);
  EXPECT_TRUE(connected) << "the window program never turned to the Wayland display";
  EXPECT_EQ(answer, -1);
  close(listener);
}

}  // namespace
