// TuvakDialog itself on a private virtual X server, driven over its socket as
// the dialog layer drives it: each window lays its controls out apart and in
// view (a picture of each is kept under <build>/test-artefacts/dialogs/);
// each window closed from its frame answers as its own way out, and the
// windows that stay until they are told to close keep taking what the layer
// sends without touching a widget that is gone.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog_forms.h"
#include "platform/dialog_protocol.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/window_layout.h"
#include "platform/testing/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace protocol = platform::dialog::protocol;
using namespace std::chrono_literals;
using pt::Apart;
using pt::Inside;

const fs::path kProgram = fs::path(TUVAK_BINARY_DIR) / "bin" / "TuvakDialog";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program on one end of a socket, its errors in a file.
class Program {
 public:
  Program(const std::vector<std::string>& opening, const fs::path& errors) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = kProgram.string();
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fd_ = fds[0];
    Send(opening);
  }
  ~Program() {
    if (pid_ > 0) pt::Stop(pid_);
    if (fd_ >= 0) close(fd_);
  }
  void Send(const std::vector<std::string>& fields) {
    const std::string line = protocol::Line(fields);
    ASSERT_EQ(send(fd_, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  }
  // The next line within `limit`, as fields; empty at the end or on time-out.
  std::vector<std::string> Next(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        auto fields = protocol::Fields(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
        return fields;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[256];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // The exit code once the program has ended normally (within `limit`).
  std::optional<int> Exit(std::chrono::milliseconds limit) {
    auto code = pt::WaitExit(pid_, limit);
    if (code) pid_ = -1;
    return code;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

// Every control lies in the window and apart from the others, and a control
// within a frame stands clear of its edges, whatever the theme makes of the
// sizes asked for; the longest prompt of the PIN fields is shown whole.
TEST(DialogProgram, EveryWindowLaysOutItsControlsApartAndInView) {
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  pt::TempWorld world;
  const std::string longPrompt = "口令修改错误，还有2次验证机会。请重新输入口令（长度4-16）";
  struct Case {
    const char* picture;
    const char* caption;
    std::vector<std::string> opening;
    std::vector<std::string> show;
    std::pair<const char*, std::string> ready;  // an object shown once the window is drawn
    int controls;                                // buttons, labels, fields, bars and icons
  } cases[] = {
      {"layout-msgbox-ok", "提示", {"msgbox", "ok", "ok", "提示", "\r\n请刷卡"}, {}, {"push button", "确定"}, 2},
      {"layout-msgbox-ok-cancel", "门诊实时结算提示",
       {"msgbox", "okcancel", "cancel", "门诊实时结算提示",
        "该用户已开通密码认证功能，但密码键盘不可用，无法验证密码。本交易只能使用现金支付！"},
       {},
       {"push button", "取消"},
       3},
      {"layout-pin-wait", "输入密码中", {"wait", "90", "输入密码中", "等待用户输入..."}, {"progress", "30"},
       {"push button", "取消"}, 4},
      {"layout-touch-keypad", "密码", {"keypad", "密码"}, {"show", "p", "0", "4"}, {"push button", "确定"}, 14},
      {"layout-input-pin", "请输入密码", {"fields", "请输入密码", "取消", "ignore", "密码:"},
       {"show", "请输入长度为4-16的卡口令", "0", "4"}, {"label", "请输入长度为4-16的卡口令"}, 4},
      {"layout-change-pin", "修改密码", {"fields", "修改密码", "取 消", "ignore", "旧密码:", "新密码:", "确认新密码:"},
       {"show", longPrompt, "1", "6", "3", "0"}, {"label", longPrompt}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    Program program(c.opening, world.dir() / "errors.txt");
    ASSERT_EQ(program.Next(pt::kLoadedMachineWindowBound), std::vector<std::string>{"shown"});
    if (!c.show.empty()) program.Send(c.show);
    const std::string xid = pt::WindowNamed(c.caption);
    ASSERT_FALSE(xid.empty());
    const auto all = pt::WaitForAccessible(xid, c.ready.first, c.ready.second);
    ASSERT_TRUE(pt::FindAccessible(all, c.ready.first, c.ready.second));
    EXPECT_FALSE(pt::Screenshot(xid, c.picture).empty());
    auto window = pt::FindAccessible(all, "frame", c.caption);
    ASSERT_TRUE(window);
    std::vector<pt::Accessible> controls, frames;
    for (const auto& a : all) {
      if (a.role == "push button" || a.role == "label" || a.role == "password text" || a.role == "progress bar" ||
          a.role == "icon")
        controls.push_back(a);
      // A frame drawn inside the window (the window's own layer fills it).
      if (a.role == "panel" && Inside(a, *window, 1)) frames.push_back(a);
    }
    EXPECT_EQ(static_cast<int>(controls.size()), c.controls);
    for (size_t i = 0; i < controls.size(); ++i) {
      const auto& a = controls[i];
      EXPECT_TRUE(Inside(a, *window, 0)) << a.role << " " << a.name;
      for (size_t j = i + 1; j < controls.size(); ++j)
        EXPECT_TRUE(Apart(a, controls[j])) << a.role << " " << a.name << " / " << controls[j].role << " "
                                           << controls[j].name;
      for (const auto& f : frames) {
        if (!Apart(a, f)) {
          EXPECT_TRUE(Inside(a, f, 2)) << a.role << " " << a.name << " crosses a frame's edge";
        }
      }
    }
    program.Send({"close"});
    EXPECT_EQ(program.Exit(5s), std::optional<int>(0));
  }
}

// A message box shows a long text whole when the screen has room for it,
// else in whole lines above a scrollbar that is drawn beside the text, not
// over it; either way every character is in its text and its buttons stay
// in the window, below the text.
TEST(DialogProgram, ALongMessageShowsWholeOrVisiblyScrollsAboveItsButtons) {
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  pt::TempWorld world;
  std::string tenLines;
  for (int i = 1; i <= 9; ++i) tenLines += "第" + std::to_string(i) + "行：读卡器返回错误，请检查读卡器连接。\r\n";
  tenLines += "日志见 C:\\TuVak\\Log\\LCMedicareComLogFileOfTheSettlementComponent.log";
  std::string sixtyLines;
  for (int i = 1; i <= 60; ++i) sixtyLines += "第" + std::to_string(i) + "行：费用明细上传失败。\r\n";
  sixtyLines += "最后一行";
  struct Case {
    const char* picture;
    std::string text;
    bool scrolls;
  } cases[] = {{"msgbox-ten-lines-and-a-path", tenLines, false}, {"msgbox-sixty-lines", sixtyLines, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    Program program({"msgbox", "okcancel", "ok", "长提示", c.text}, world.dir() / "errors.txt");
    ASSERT_EQ(program.Next(pt::kLoadedMachineWindowBound), std::vector<std::string>{"shown"});
    const std::string xid = pt::WindowNamed("长提示");
    ASSERT_FALSE(xid.empty());
    const auto all = pt::WaitForAccessible(xid, "push button", "取消");
    EXPECT_FALSE(pt::Screenshot(xid, c.picture).empty());
    std::string seen;
    for (const auto& a : all) seen += pt::Described(a) + "\n";
    SCOPED_TRACE(seen);
    const auto window = pt::FindAccessible(all, "frame", "长提示");
    ASSERT_TRUE(window);
    std::optional<pt::Accessible> label, pane, view, bar;
    std::vector<pt::Accessible> buttons;
    for (const auto& a : all) {
      if (a.role == "label") label = a;
      if (a.role == "scroll pane") pane = a;
      if (a.role == "viewport") view = a;
      // A scrollbar that is not drawn lies nowhere on the screen.
      if (a.role == "scroll bar" && pt::Inside(a, *window)) bar = a;
      if (a.role == "push button") buttons.push_back(a);
    }
    ASSERT_TRUE(label && pane && view);
    // The probe reads a line break as a blank.
    std::string text;
    for (char ch : c.text)
      if (ch != '\r') text += ch == '\n' ? ' ' : ch;
    EXPECT_EQ(label->name, text) << "the whole text is the box's";
    EXPECT_TRUE(pt::Inside(*pane, *window));
    ASSERT_EQ(buttons.size(), 2u);
    for (const auto& b : buttons) {
      EXPECT_TRUE(pt::Inside(b, *window)) << pt::Described(b);
      EXPECT_GE(b.y, pane->y + pane->height) << pt::Described(b) << " is not below the text";
    }
    if (!c.scrolls) {
      EXPECT_TRUE(pt::Inside(*label, *pane)) << "the text is cut: " << pt::Described(*label);
      EXPECT_FALSE(bar) << "a scrollbar for a text that fits";
    } else {
      ASSERT_TRUE(bar) << "no scrollbar for a text longer than the box";
      EXPECT_TRUE(pt::Inside(*bar, *pane));
      // One drawn over the text shows only while the mouse is over it.
      EXPECT_TRUE(pt::Apart(*bar, *view)) << "the scrollbar lies over the text";
      EXPECT_LE(window->height, 768 * 3 / 4) << "the box is higher than the screen has room for";
    }
    program.Send({"close"});
    EXPECT_EQ(program.Exit(5s), std::optional<int>(0));
  }
}

TEST(DialogProgram, EveryWindowClosedFromItsFrameAnswersAndKeepsItsWidgets) {
#ifdef TUVAK_SANITIZE
  // A sanitised build's program has AddressSanitizer in it, which catches a
  // widget used after it has gone; elsewhere the answers are checked alone.
  ASSERT_NE(ReadAll(kProgram).find("__asan_init"), std::string::npos);
#endif
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  pt::TempWorld world;
  const char* asan = std::getenv("ASAN_OPTIONS");
  pt::ScopedEnv asanOptions("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                                "max_free_fill_size=1048576:free_fill_byte=255");
  pt::ScopedEnv criticals("G_DEBUG", "fatal-criticals");
  pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus

  struct Case {
    const char* name;
    const char* caption;
    std::vector<std::string> opening;
    std::vector<std::string> answer;
    std::vector<std::string> after;  // sent on while the window stays; empty: it ends by itself
  } cases[] = {
      {"one-button box", "提示一", {"msgbox", "ok", "ok", "提示一", "请刷卡"}, {"answer", "1"}, {}},
      {"two-button box", "提示二", {"msgbox", "okcancel", "ok", "提示二", "请刷卡"}, {"answer", "2"}, {}},
      {"two-button box, Cancel focused", "提示三", {"msgbox", "okcancel", "cancel", "提示三", "请刷卡"},
       {"answer", "2"}, {}},
      {"wait", "输入密码中", {"wait", "90", "输入密码中", "等待用户输入..."}, {"cancel"}, {"progress", "7"}},
      {"keypad", "密码", {"keypad", "密码"}, {"key", "esc"}, {"show", "p", "0", "3"}},
      {"PIN fields", "修改密码", {"fields", "修改密码", "取 消", "ignore", "旧密码:", "新密码:", "确认新密码:"},
       {"key", "esc"}, {"show", "p", "1", "4", "2", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path errors = world.dir() / "errors.txt";
    Program program(c.opening, errors);
    ASSERT_EQ(program.Next(pt::kLoadedMachineWindowBound), std::vector<std::string>{"shown"});
    const std::string caption = c.caption;
    const std::string xid = pt::WindowNamed(caption);
    ASSERT_FALSE(xid.empty());
    ASSERT_TRUE(pt::EndWindow(xid, pt::WindowEnd::CloseFromFrame));
    EXPECT_EQ(program.Next(1s), c.answer);
    if (!c.after.empty()) {
      // The layer goes on until the work behind the window has ended.
      for (int i = 0; i < 10; ++i) {
        program.Send(c.after);
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_FALSE(pt::WindowNamed(caption, 0ms).empty()) << "the window stays until it is told to close";
      program.Send({"close"});
    }
    EXPECT_EQ(program.Exit(5s), std::optional<int>(0));
    EXPECT_TRUE(pt::NoWindowNamed(caption));
    const std::string written = ReadAll(errors);
    for (const char* fault :
         {"AddressSanitizer", "runtime error", "CRITICAL", "Gtk-WARNING", "Gdk-WARNING", "GLib-GObject-WARNING"})
      EXPECT_EQ(written.find(fault), std::string::npos) << written;
  }
}

// What an entry takes until the holder ends it: the digits, then how it
// ended ("ok", "esc", "closed").
std::string KeysTaken(platform::dialog::KeyEntry* entry) {
  namespace dlg = platform::dialog;
  if (!entry) return "no window";
  std::string taken;
  for (const auto end = std::chrono::steady_clock::now() + pt::kLoadedMachineWindowBound;
       std::chrono::steady_clock::now() < end;) {
    const auto key = entry->Next(1s);
    if (!key) continue;
    switch (key->kind) {
      case dlg::KeyKind::Digit: taken += key->digit; break;
      case dlg::KeyKind::Delete: taken += " del "; break;
      case dlg::KeyKind::Confirm: return taken + " ok";
      case dlg::KeyKind::Decline: return taken + " esc";
      case dlg::KeyKind::Closed: return taken + " closed";
    }
  }
  return taken + " (never ended)";
}

// A key typed or a button pressed the moment a window is on the screen,
// before its program has looked and seen it there, is the window's answer:
// the digits typed are the digits the layer takes, the button pressed is the
// answer, in the PIN fields, the touch keypad, the message box and the
// PIN-pad wait. The program's looks are held until the window's first
// answer, so that the answer certainly comes before any look.
TEST(DialogProgram, AnAnswerGivenBeforeTheWindowIsSeenOnTheScreenIsKept) {
  namespace dlg = platform::dialog;
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  const pt::ScopedEnv held("TUVAK_DIALOG_LOOKS_AFTER_ANSWER", "1");
  const pt::WindowShowBoundSet patient(pt::kLoadedMachineWindowBound);
  const auto form = dlg::detail::OpenWindowForm();
  ASSERT_TRUE(form);
  dlg::KeyEntryLayout fields;
  fields.caption = "请输入密码";
  fields.labels = {"密码:"};
  dlg::KeyEntryLayout keypad;
  keypad.caption = "密码";
  keypad.style = dlg::KeyEntryLayout::Style::Keypad;
  dlg::WaitOptions wait;
  wait.caption = "输入密码中";
  wait.text = "等待用户输入...";
  wait.progressMax = 90;
  const auto answer = [&](dlg::Focus focus) {
    const auto got = form->MessageBox("请确认", "提示", dlg::Buttons::OkCancel, focus);
    return got ? "answer " + std::to_string(*got) : std::string("no window");
  };
  struct Case {
    const char* name;
    const char* caption;
    std::function<std::string()> call;  // what the layer takes from the window
    std::vector<std::string> keys;      // typed first
    std::vector<std::string> clicks;    // then the buttons pressed in turn
    std::string taken;
  } cases[] = {
      {"PIN fields, the PIN typed", "请输入密码", [&] { return KeysTaken(form->OpenKeys(fields).get()); },
       {"1", "2", "3", "4", "5", "6", "Return"}, {}, "123456 ok"},
      {"PIN fields, Cancel pressed", "请输入密码", [&] { return KeysTaken(form->OpenKeys(fields).get()); }, {},
       {"取消"}, " esc"},
      {"touch keypad, digits clicked", "密码", [&] { return KeysTaken(form->OpenKeys(keypad).get()); }, {},
       {"4", "0", "7", "确定"}, "407 ok"},
      {"message box, 确定 pressed", "提示", [&] { return answer(dlg::Focus::Cancel); }, {}, {"确定"}, "answer 1"},
      {"message box, 取消 pressed", "提示", [&] { return answer(dlg::Focus::Ok); }, {}, {"取消"}, "answer 2"},
      {"PIN-pad wait, 取消 pressed", "输入密码中",
       [&]() -> std::string {
         auto shown = form->OpenWait(wait, {});
         if (!shown) return "no window";
         for (const auto end = std::chrono::steady_clock::now() + pt::kLoadedMachineWindowBound;
              std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
           const auto input = shown->Input();
           if (input == dlg::detail::WaitInput::Cancel) return "cancel";
           if (input == dlg::detail::WaitInput::Gone) return "gone";
         }
         return "nothing";
       },
       {}, {"取消"}, "cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = std::async(std::launch::async, c.call);
    const std::string xid = pt::WindowNamed(c.caption);
    ASSERT_FALSE(xid.empty());
    if (!c.keys.empty()) pt::KeysTo(xid, c.keys);
    for (const auto& button : c.clicks) {
      const auto all = pt::WaitForAccessible(xid, "push button", button);
      const auto shown = pt::FindAccessible(all, "push button", button);
      ASSERT_TRUE(shown) << button;
      pt::ClickOn(*shown);
    }
    ASSERT_EQ(call.wait_for(pt::kLoadedMachineWindowBound * 2), std::future_status::ready);
    EXPECT_EQ(call.get(), c.taken);
    EXPECT_TRUE(pt::NoWindowNamed(c.caption, pt::kLoadedMachineWindowBound));
  }
}

// A caption of any length leaves a line's worth on the title bar, so that no
// caption keeps a window from coming (a window manager lays a title out
// whole): its beginning, cut at a character and ending in "…", within the
// bound of a caption, in each kind of window.
TEST(DialogProgram, ACaptionIsCutToALine) {
  namespace dlg = platform::dialog;
  pt::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  const pt::WindowShowBoundSet patient(pt::kLoadedMachineWindowBound);
  const auto form = dlg::detail::OpenWindowForm();
  ASSERT_TRUE(form);
  std::string cjk;
  while (cjk.size() < 64 * 1024) cjk += "门诊实时结算提示";
  const std::string letters(64 * 1024, 'C');
  // Each opens its window with the caption and gives back what ends it.
  using Ending = std::function<void(const std::string& xid)>;
  const auto messageBox = [&](const std::string& caption) -> Ending {
    auto answer = std::make_shared<std::future<std::optional<int>>>(std::async(std::launch::async, [&form, caption] {
      return form->MessageBox("请刷卡", caption, dlg::Buttons::Ok, dlg::Focus::Ok);
    }));
    return [answer](const std::string& xid) {
      pt::EndWindow(xid, pt::WindowEnd::CloseFromFrame);
      ASSERT_EQ(answer->wait_for(pt::kLoadedMachineWindowBound), std::future_status::ready);
      EXPECT_EQ(answer->get(), std::optional<int>(dlg::kOk));
    };
  };
  const auto held = [&](std::function<std::shared_ptr<void>(const std::string&)> open) {
    return [open](const std::string& caption) -> Ending {
      auto shown = std::make_shared<std::future<std::shared_ptr<void>>>(
          std::async(std::launch::async, [open, caption] { return open(caption); }));
      return [shown](const std::string&) {
        ASSERT_EQ(shown->wait_for(pt::kLoadedMachineWindowBound), std::future_status::ready);
        EXPECT_TRUE(shown->get()) << "no window";  // closed as it goes
      };
    };
  };
  const auto wait = held([&](const std::string& caption) -> std::shared_ptr<void> {
    dlg::WaitOptions options;
    options.caption = caption;
    options.text = "等待用户输入...";
    options.progressMax = 90;
    return form->OpenWait(options, {});
  });
  const auto keys = [&](dlg::KeyEntryLayout::Style style) {
    return held([&, style](const std::string& caption) -> std::shared_ptr<void> {
      dlg::KeyEntryLayout layout;
      layout.caption = caption;
      layout.style = style;
      layout.labels = {"密码:"};
      return form->OpenKeys(layout);
    });
  };
  const struct {
    const char* name;
    const std::string& caption;
    std::function<Ending(const std::string&)> open;
  } cases[] = {
      {"message box", cjk, messageBox},
      {"message box, a caption of letters", letters, messageBox},
      {"PIN-pad wait", cjk, wait},
      {"touch keypad", cjk, keys(dlg::KeyEntryLayout::Style::Keypad)},
      {"PIN fields", cjk, keys(dlg::KeyEntryLayout::Style::Field)},
  };
  const std::string ellipsis = "…";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending end = c.open(c.caption);
    // The window whose title begins as the caption does, and its title.
    std::string xid, title;
    for (const auto until = std::chrono::steady_clock::now() + pt::kLoadedMachineWindowBound;
         xid.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
      const std::string found =
          pt::XDo({"search", "--onlyvisible", "--name", "^" + c.caption.substr(0, 4 * 3)});
      xid = found.substr(0, found.find('\n'));
    }
    ASSERT_FALSE(xid.empty()) << "no window";
    title = pt::XDo({"getwindowname", xid});
    if (!title.empty() && title.back() == '\n') title.pop_back();
    EXPECT_LE(title.size(), dlg::kMostCaptionBytes);
    EXPECT_GT(title.size(), dlg::kMostCaptionBytes - 3 - ellipsis.size());
    ASSERT_GE(title.size(), ellipsis.size());
    EXPECT_EQ(title.substr(title.size() - ellipsis.size()), ellipsis);
    EXPECT_EQ(c.caption.compare(0, title.size() - ellipsis.size(), title, 0, title.size() - ellipsis.size()), 0)
        << "not the caption's beginning";
    end(xid);
    EXPECT_TRUE(pt::NoWindowNamed(title));
  }
}

// Where no window can get onto the screen, the message box, the PIN-pad
// wait, the touch keypad and the PIN fields each count as no window once the
// layer's bound has passed, and no later: the caller goes on as without a
// display. Under a window manager that never maps a window the program has
// shown it as far as it can and still listens; on a display that takes the
// connection and never answers the program is held in the display's library
// and reads nothing the layer sends.
enum class NoWindow { NeverMapped, SilentDisplay };

void PrintTo(NoWindow why, std::ostream* out) {
  *out << (why == NoWindow::NeverMapped ? "NeverMapped" : "SilentDisplay");
}

class DialogWithoutItsWindow : public ::testing::TestWithParam<NoWindow> {};

TEST_P(DialogWithoutItsWindow, EveryDialogCountsAsNoneWhenTheBoundHasPassedAndNoLater) {
  namespace dlg = platform::dialog;
  using std::chrono::milliseconds;
  std::unique_ptr<pt::XvfbDisplay> x;
  std::unique_ptr<pt::NeverMappingWindowManager> manager;
  std::unique_ptr<pt::SilentDisplay> silent;
  if (GetParam() == NoWindow::NeverMapped) {
    x = std::make_unique<pt::XvfbDisplay>();
    ASSERT_TRUE(x->ready()) << "Xvfb and dbus-daemon are needed for the window tests";
    manager = std::make_unique<pt::NeverMappingWindowManager>();
    ASSERT_TRUE(manager->running());
  } else {
    silent = std::make_unique<pt::SilentDisplay>();
    ASSERT_TRUE(silent->ready());
  }
  pt::ScopedEnv quick("NO_AT_BRIDGE", "1");
  // Shorter than the release's bound, which this test would wait out.
  constexpr milliseconds kBound = 2s;
  const pt::WindowShowBoundSet bound(kBound);
  const auto form = dlg::detail::OpenWindowForm();
  ASSERT_TRUE(form);
  dlg::WaitOptions wait;
  wait.caption = "输入密码中";
  wait.text = "等待用户输入...";
  wait.progressMax = 90;
  dlg::KeyEntryLayout keypad;
  keypad.caption = "密码";
  keypad.style = dlg::KeyEntryLayout::Style::Keypad;
  dlg::KeyEntryLayout fields;
  fields.caption = "请输入密码";
  fields.labels = {"密码:"};
  struct Outcome {
    bool shown;
    milliseconds took;
  };
  const auto timed = [](std::function<bool()> show) {
    return std::async(std::launch::async, [show] {
      const auto start = std::chrono::steady_clock::now();
      const bool shown = show();
      return Outcome{shown, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
    });
  };
  // All at once: each has the bound to itself.
  std::future<Outcome> outcomes[] = {
      timed([&] { return form->MessageBox("请刷卡", "提示", dlg::Buttons::Ok, dlg::Focus::Ok).has_value(); }),
      timed([&] { return form->OpenWait(wait, {}) != nullptr; }),
      timed([&] { return form->OpenKeys(keypad) != nullptr; }),
      timed([&] { return form->OpenKeys(fields) != nullptr; }),
  };
  const char* const names[] = {"message box", "PIN-pad wait", "touch keypad", "PIN fields"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    if (outcomes[i].wait_for(kBound + 30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      if (x) x->KillServer();  // its end ends the window's program, and with it the wait
    }
    const Outcome outcome = outcomes[i].get();
    EXPECT_FALSE(outcome.shown) << "counted as shown";
    EXPECT_GE(outcome.took, kBound) << "the window was not waited for: " << outcome.took.count() << " ms";
    EXPECT_LT(outcome.took, kBound + 1s) << "the caller waited past the bound: " << outcome.took.count() << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(, DialogWithoutItsWindow, ::testing::Values(NoWindow::NeverMapped, NoWindow::SilentDisplay),
                         [](const ::testing::TestParamInfo<NoWindow>& info) {
                           return ::testing::PrintToString(info.param);
                         });

}  // namespace
