// The terminal form of the dialogs, on a pseudo-terminal that a child process
// takes as its controlling terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/dialog.h"

namespace dlg = platform::dialog;

namespace {

struct Run {
  // Stays -1 when no pty could be opened, when a signal ended the child and when the deadline
  // passed; exit statuses are 0 to 255, so it never passes for an answer.
  int exitCode = -1;
  std::string screen;  // everything the dialog wrote to the terminal
};

// Runs `dialog` in a child whose controlling terminal is a new pty; once the
// dialog has drawn `ready`, types `keys`.
Run OnTerminal(const std::function<int()>& dialog, const std::string& ready, const std::string& keys) {
  Run run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  std::fflush(nullptr);  // or the child would print what the parent buffered
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    // Only a session leader without a terminal can take one, so this must come before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    unsetenv("TUVAK_DIALOG_SCRIPT");
    unsetenv("DISPLAY");  // the window form would come first
    unsetenv("WAYLAND_DISPLAY");
    // Leaves without the exit handlers and buffers copied from the test program. Only the low
    // eight bits reach the parent, so dialogs must return 0 to 255.
    _exit(dialog());
  }
  // While the parent held this end too, reading the master would not fail once the child is gone.
  close(slave);
  bool typed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pollfd p{master, POLLIN, 0};
  for (;;) {
    // The short wait lets the loop look at the child and the deadline even when nothing is drawn.
    if (poll(&p, 1, 50) > 0) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) {
        // The child closed the terminal, so it is ending: take its status.
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) {
          run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          pid = -1;
        }
        break;
      }
      run.screen.append(buf, static_cast<size_t>(n));
    }
    // Searches all output so far, so a text split between two reads is still found.
    if (!typed && run.screen.find(ready) != std::string::npos) {
      typed = true;
      for (char c : keys) {  // one key at a time, as typed
        if (write(master, &c, 1) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    }
    int status = 0;
    // The child can end with output still unread in the pty, so the rest is drained before
    // leaving.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid = -1;
      // What the dialog wrote last.
      char buf[512];
      ssize_t n;
      while (poll(&p, 1, 50) > 0 && (n = read(master, buf, sizeof buf)) > 0)
        run.screen.append(buf, static_cast<size_t>(n));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  // Still positive only if the child was not reaped above, as at the deadline.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return run;
}

// The keys 43217, two deletes and 9 leave 4329, which Enter confirms for exit status 0. The
// literal is split before the 9, or the hex escape would take it in as another digit.
TEST(TerminalDialog, PinDigitsAreNeverEchoedOnlyMasked) {
  auto run = OnTerminal(
      [] {
        auto keys = dlg::KeyEntry::Open("caption");
        if (!keys) return 99;
        std::string digits;
        keys->Show("PIN:", 0);
        for (;;) {
          auto k = keys->Next(std::chrono::milliseconds(100));
          if (!k) continue;
          if (k->kind == dlg::KeyKind::Digit) digits += k->digit;
          if (k->kind == dlg::KeyKind::Delete && !digits.empty()) digits.pop_back();
          if (k->kind != dlg::KeyKind::Digit && k->kind != dlg::KeyKind::Delete)
            return digits == "4329" && k->kind == dlg::KeyKind::Confirm ? 0 : 1;
          keys->Show("PIN:", digits.size());
        }
      },
      "PIN:", "43217\x7f\x7f" "9\r");
  EXPECT_EQ(run.exitCode, 0) << run.screen;
  // The mask is longest after 43217, before the deletes: five stars.
  EXPECT_NE(run.screen.find("PIN: *****"), std::string::npos) << run.screen;
  for (const char* digit : {"4", "3", "2", "1", "7", "9"})
    EXPECT_EQ(run.screen.find(digit), std::string::npos) << digit << " in " << run.screen;
}

TEST(TerminalDialog, MessageBoxKeys) {
  // Tab moves the focus from OK to Cancel before Enter; Escape cancels even with the focus on OK.
  struct Case {
    dlg::Buttons buttons;
    dlg::Focus focus;
    const char* keys;
    int expected;
  } cases[] = {
      {dlg::Buttons::Ok, dlg::Focus::Ok, "\r", dlg::kOk},
      {dlg::Buttons::OkCancel, dlg::Focus::Cancel, "\r", dlg::kCancel},
      {dlg::Buttons::OkCancel, dlg::Focus::Ok, "\t\r", dlg::kCancel},
      {dlg::Buttons::OkCancel, dlg::Focus::Ok, "\x1b", dlg::kCancel},
  };
  for (const auto& c : cases) {
    auto run = OnTerminal(
        [&] { return dlg::MessageBox("消息", "标题", c.buttons, c.focus).value_or(99); }, "确定",
        c.keys);
    EXPECT_EQ(run.exitCode, c.expected) << run.screen;
    EXPECT_NE(run.screen.find("[标题]"), std::string::npos) << run.screen;
  }
}

TEST(TerminalDialog, WaitCancelsOnEscape) {
  auto run = OnTerminal(
      [] {
        // The work never signals, only the cancel callback does, so status 1 means Escape called
        // it once and the wait then ended.
        dlg::Completion done;
        int cancels = 0;
        dlg::RunWait({"等待", "text", 90, std::chrono::milliseconds(333)}, [] {},
                     [&] {
                       ++cancels;
                       done.Signal();
                     },
                     done);
        return cancels;
      },
      "取消", "\x1b");
  EXPECT_EQ(run.exitCode, 1) << run.screen;
}

}  // namespace
