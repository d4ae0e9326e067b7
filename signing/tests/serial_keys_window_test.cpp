// The keyboard-mode PIN dialogs as real windows on a private virtual X
// server: captions, prompts and field labels, digits typed with xdotool, the
// results the signing library gets; the deadline of an entry nobody ends; and
// the clear failure when nobody can be asked at all.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/no_dialog_form.h"
#include "platform/testing/window_layout.h"
#include "platform/testing/xvfb_display.h"
#include "signing/tuvak_serial_keys.h"
#include "signing/tuvak_signer.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace std::chrono_literals;
using platform::Utf8ToAnsi;

constexpr char kPin[] = "918273";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A card that wants a PIN: 63C3 to the status query, 9000 to kPin packed.
int CardWantingPin(const unsigned char* command, int length, unsigned char*, int* n) {
  *n = 0;
  if (length == 5) return 0x63C3;
  const unsigned char packed[] = {0x91, 0x82, 0x73};
  return length == 8 && std::memcmp(command + 5, packed, 3) == 0 ? 0x9000 : 0x63C2;
}

class PinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
    unsetenv("TUVAK_DIALOG_SCRIPT");
  }
  void TearDown() override {
    // The signing library's day logs and the pictures never hold the PIN.
    for (const auto& e : fs::recursive_directory_iterator(world_.dir()))
      if (e.is_regular_file()) {
        EXPECT_EQ(ReadAll(e.path()).find(kPin), std::string::npos) << e.path();
      }
    for (const auto& e : fs::directory_iterator(pt::ArtefactDir()))
      EXPECT_EQ(ReadAll(e.path()).find(kPin), std::string::npos) << e.path();
  }

  std::string Window(const std::string& caption) {
    std::string xid = pt::WindowNamed(caption);
    EXPECT_FALSE(xid.empty()) << caption;
    if (!xid.empty()) {
      EXPECT_EQ(pt::XDo({"getwindowname", xid}), caption + "\n");
    }
    return xid;
  }
  // Types the digits of `text` and Enter, as the holder would.
  void TypeField(const std::string& xid, const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.push_back(std::string(1, c));
    keys.push_back("Return");
    pt::KeysTo(xid, keys);
  }

  pt::XvfbDisplay x_;
  const pt::WindowShowBoundSet patient_{pt::kLoadedMachineWindowBound};
  pt::TempWorld world_;
};

void SetEntrySeconds(uint32_t seconds) {
  namespace reg = platform::registry;
  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\SerialKeys", "PinEntrySeconds",
                            reg::Value::Dword(seconds)));
}

TEST_F(PinWindowTest, SignerAsksThePinInAWindowWithItsPromptAndLabel) {
  char msg[200] = {};
  auto call = std::async(std::launch::async, [&] { return TuvakSignerVerifyPin(&CardWantingPin, msg); });
  const std::string xid = Window("请输入密码");
  auto all = pt::WaitForAccessible(xid, "label", "请输入长度为4-16的卡口令");
  EXPECT_TRUE(pt::FindAccessible(all, "label", "请输入长度为4-16的卡口令"));
  EXPECT_TRUE(pt::FindAccessible(all, "label", "密码:"));
  EXPECT_TRUE(pt::FindAccessible(all, "push button", "取消"));
  // Backspace empties the field; Escape and letters are ignored on the keyboard.
  pt::KeysTo(xid, {"5", "5", "BackSpace", "Escape", "a"});
  pt::KeysTo(xid, {"9", "1", "8", "2", "7"});
  std::string masks;
  for (int i = 0; i < 50 && platform::Utf8ToWide(masks).size() != 5; ++i) {
    for (const auto& a : pt::AccessiblesOf(xid))
      if (a.role == "password text") masks = a.text;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(platform::Utf8ToWide(masks).size(), 5u) << masks;
  EXPECT_FALSE(pt::Screenshot(xid, "signer-input-pin").empty());
  TypeField(xid, "3");
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(call.get(), 0) << msg;
  EXPECT_EQ(Utf8ToAnsi(u8"用户口令验证成功"), msg);
}

// A HIS's own prompt longer than the window's two lines shows whole above
// the PIN field: the window grows with it, and nothing lies under another.
TEST_F(PinWindowTest, AHisPromptOfSeveralLinesShowsWholeAboveThePinField) {
  const std::string threeLines =
      u8"请持卡人在键盘上输入社会保障卡密码，输入完毕后请按回车键确认；密码为4至16位数字，输入时请用手遮挡键盘。";
  struct Case {
    const char* picture;
    std::string prompt;
  } cases[] = {
      {"input-pin-his-prompt-three-lines", threeLines},
      {"input-pin-his-prompt-seven-lines",
       threeLines + u8"如忘记密码，请持本人有效身份证件到社会保障经办机构办理密码重置，重置之后再来本药店办理医保结算，"
                    u8"给您带来不便，敬请谅解。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    char pin[17] = "unchanged";
    auto call = std::async(std::launch::async,
                           [&] { return InputPin(nullptr, Utf8ToAnsi(c.prompt).c_str(), 'p', pin); });
    const std::string xid = Window("请输入密码");
    const auto all = pt::WaitForAccessible(xid, "label", c.prompt);
    const auto prompt = pt::FindAccessible(all, "label", c.prompt);
    ASSERT_TRUE(prompt);
    const auto field = std::find_if(all.begin(), all.end(), [](const pt::Accessible& a) { return a.role == "password text"; });
    ASSERT_NE(field, all.end());
    EXPECT_LE(prompt->y + prompt->height, field->y) << "the prompt reaches the PIN field";
    for (const auto& fault : pt::LayoutFaults(all, "请输入密码")) ADD_FAILURE() << fault;
    EXPECT_FALSE(pt::Screenshot(xid, c.picture).empty());
    TypeField(xid, "2468");
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(call.get(), 1);
    EXPECT_STREQ(pin, "2468");
  }
}

// What is wrong with the window `caption` among `all` for a prompt taller
// than the screen has room for (one text each, none when all is well): the
// window reaches off the screen, the prompt is not its whole text or lies
// over a PIN field, nothing shows that it goes on (a scroll pane and a
// scrollbar drawn in the window), the PIN fields and Cancel are not all in
// view, or any fault of its layout.
std::vector<std::string> TallPromptFaults(const std::vector<pt::Accessible>& all, const std::string& caption,
                                          const std::string& prompt, size_t fieldCount) {
  const pt::Accessible screen{"", "", "", 0, 0, 1024, 768};
  const auto objects = pt::ObjectsOf(all, caption);
  if (objects.empty()) return {"no window \"" + caption + "\""};
  const pt::Accessible& window = objects.front();
  std::vector<std::string> faults;
  if (!pt::Inside(window, screen)) faults.push_back(pt::Described(window) + " reaches off the screen");
  std::optional<pt::Accessible> label, pane, bar, cancel;
  std::vector<pt::Accessible> fields;
  for (const auto& a : objects) {
    if (a.role == "label" && a.name == prompt) label = a;
    if (a.role == "scroll pane") pane = a;
    // A scrollbar that is not drawn lies nowhere on the screen.
    if (a.role == "scroll bar" && a.width > 1 && a.height > 1 && pt::Inside(a, window)) bar = a;
    if (a.role == "push button") cancel = a;
    if (a.role == "password text") fields.push_back(a);
  }
  if (!label) faults.push_back("the whole prompt is not the window's");
  if (!pane || !bar) faults.push_back("nothing shows that the prompt goes on");
  if (fields.size() != fieldCount) faults.push_back(std::to_string(fields.size()) + " PIN fields");
  for (const auto& a : fields) {
    if (!pt::Inside(a, window) || !pt::Inside(a, screen)) faults.push_back(pt::Described(a) + " is out of view");
    if (label && pt::Shown(*label, objects).y + pt::Shown(*label, objects).height > a.y)
      faults.push_back("the prompt reaches the PIN field " + pt::Described(a));
  }
  if (!cancel) faults.push_back("no Cancel");
  if (cancel && (!pt::Inside(*cancel, window) || !pt::Inside(*cancel, screen)))
    faults.push_back(pt::Described(*cancel) + " is out of view");
  for (const auto& fault : pt::LayoutFaults(all, caption)) faults.push_back(fault);
  return faults;
}

// A HIS's prompt taller than the screen has room for: the window stays on
// the screen, the prompt scrolls inside it (a word longer than a line wraps
// between its characters) above a scrollbar's track that shows more
// follows, and the PIN fields and Cancel stay in view and take the PIN. The
// window lays its prompt out once it has it: the test waits, as long as a
// loaded machine may take, until what it checks holds.
TEST_F(PinWindowTest, APromptTallerThanTheScreenScrollsAndKeepsTheFieldsAndCancelOnTheScreen) {
  std::string word;
  for (int i = 0; i < 200; ++i) word += "ABCDEFGHIJ";
  std::string sentences;
  for (int i = 1; i <= 80; ++i) sentences += u8"第" + std::to_string(i) + u8"句：请持卡人在键盘上输入密码。";
  struct Case {
    const char* picture;
    const char* caption;
    std::string prompt;
    std::function<int(const char*, char*, char*)> call;
    std::vector<std::string> typed;  // one entry a field
    int result;
  } cases[] = {
      {"input-pin-prompt-of-one-2000-character-word", "请输入密码", word,
       [](const char* prompt, char* pin, char*) { return InputPin(nullptr, prompt, 'p', pin); }, {"2468"}, 1},
      {"change-pin-prompt-of-eighty-sentences", "修改密码", sentences,
       [](const char* prompt, char* oldPin, char* newPin) { return GetChangePin(prompt, oldPin, newPin); },
       {"1357", "2468", "2468"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    char first[17] = "unchanged", second[17] = "unchanged";
    const std::string prompt = Utf8ToAnsi(c.prompt);
    auto call = std::async(std::launch::async, [&] { return c.call(prompt.c_str(), first, second); });
    const std::string xid = Window(c.caption);
    std::vector<std::string> faults;
    pt::WaitForAccessibles(xid, [&](const std::vector<pt::Accessible>& all) {
      faults = TallPromptFaults(all, c.caption, c.prompt, c.typed.size());
      return faults.empty();
    });
    for (const auto& fault : faults) ADD_FAILURE() << fault;
    EXPECT_FALSE(pt::Screenshot(xid, c.picture).empty());
    EXPECT_FALSE(pt::Screenshot("root", std::string(c.picture) + "-on-the-screen").empty());
    for (const auto& typed : c.typed) TypeField(xid, typed);
    ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(call.get(), c.result);
    EXPECT_STREQ(first, c.typed.front().c_str());
  }
}

// A prompt of any length leaves the window answering at once: with one word,
// a CJK text of 20000 characters or 100000 tabs (a run that no line breaks)
// the holder's PIN and Cancel (from the keyboard, as the window's focus
// goes) are taken while the window is still laying the prompt out, not once
// it has done so. The holder answers once the prompt is there: its coming
// puts the focus on the PIN field, where a Tab pressed before it no longer
// counts.
TEST_F(PinWindowTest, AVeryLongPromptLeavesTheWindowAnsweringAtOnce) {
  SetEntrySeconds(30);
  std::string word, cjk;
  for (int i = 0; i < 2000; ++i) word += "ABCDEFGHIJ";
  for (int i = 0; i < 2000; ++i) cjk += u8"请输入卡密码再按回车";
  const std::string tabs(100000, '\t');
  struct Case {
    const char* name;
    const std::string& prompt;
    std::vector<std::string> keys;
    int result;
    const char* pin;
  } cases[] = {
      {"one word, the PIN typed", word, {"2", "4", "6", "8", "Return"}, 0, "2468"},
      {"CJK, the PIN typed", cjk, {"2", "4", "6", "8", "Return"}, 0, "2468"},
      {"one word, Cancel pressed", word, {"Tab", "space"}, -2, "unchanged"},
      {"CJK, Cancel pressed", cjk, {"Tab", "space"}, -2, "unchanged"},
      {"tabs, the PIN typed", tabs, {"2", "4", "6", "8", "Return"}, 0, "2468"},
      {"tabs, Cancel pressed", tabs, {"Tab", "space"}, -2, "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char pin[17] = "unchanged";
    const std::string prompt = Utf8ToAnsi(c.prompt);
    auto call = std::async(std::launch::async, [&] { return GetInputPin(prompt.c_str(), pin); });
    const std::string xid = Window("请输入密码");
    ASSERT_FALSE(xid.empty());
    const auto prompted = [](const std::vector<pt::Accessible>& all) {
      return std::any_of(all.begin(), all.end(),
                         [](const pt::Accessible& a) { return a.role == "label" && a.name.size() > 1000; });
    };
    ASSERT_TRUE(prompted(pt::WaitForAccessibles(xid, prompted))) << "the prompt never came";
    // The holder answers as soon as the prompt is there.
    const auto pressed = std::chrono::steady_clock::now();
    pt::KeysTo(xid, c.keys);
    EXPECT_EQ(call.wait_for(5s), std::future_status::ready) << "the window did not answer at once";
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(call.get(), c.result) << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                    << " ms";
    EXPECT_STREQ(pin, c.pin);
    EXPECT_TRUE(pt::NoWindowNamed("请输入密码"));
  }
}

// A prompt longer than the window is sent (64 KiB) shows its beginning, cut
// at a character with an ellipsis; the entry takes the PIN as with any.
TEST_F(PinWindowTest, APromptLongerThanTheWindowTakesShowsItsBeginningCut) {
  std::string prompt;
  for (int i = 0; prompt.size() < 300000; ++i) prompt += u8"第" + std::to_string(i) + u8"句请输入密码。";
  char pin[17] = "unchanged";
  const std::string ansi = Utf8ToAnsi(prompt);
  auto call = std::async(std::launch::async, [&] { return GetInputPin(ansi.c_str(), pin); });
  const std::string xid = Window("请输入密码");
  const std::string ellipsis = u8"…";
  // The prompt: the longest label.
  std::optional<pt::Accessible> shown;
  pt::WaitForAccessibles(xid, [&](const std::vector<pt::Accessible>& all) {
    shown.reset();
    for (const auto& a : all)
      if (a.role == "label" && (!shown || a.name.size() > shown->name.size())) shown = a;
    return shown && shown->name.size() > 1000;
  });
  ASSERT_TRUE(shown) << "no prompt";
  const std::string& name = shown->name;
  EXPECT_LE(name.size(), 64u * 1024);
  EXPECT_GE(name.size(), 64u * 1024 - 8);
  ASSERT_GE(name.size(), ellipsis.size());
  EXPECT_EQ(name.substr(name.size() - ellipsis.size()), ellipsis);
  EXPECT_EQ(prompt.compare(0, name.size() - ellipsis.size(), name, 0, name.size() - ellipsis.size()), 0)
      << "not the prompt's beginning";
  TypeField(xid, "2468");
  ASSERT_EQ(call.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(call.get(), 0);
  EXPECT_STREQ(pin, "2468");
}

TEST_F(PinWindowTest, ChangePinWindowHasThreeLabelledFields) {
  struct Case {
    const char* confirm;
    const char* picture;
    int result;
  } cases[] = {{"24682468", "signer-change-pin", 0}, {"24682469", "", -3}};
  for (const auto& c : cases) {
    char oldPin[17] = "unchanged", newPin[17] = "unchanged";
    auto call = std::async(std::launch::async, [&] {
      return GetChangePin(Utf8ToAnsi(u8"请输入长度为4-16的卡原口令和新口令").c_str(), oldPin, newPin);
    });
    const std::string xid = Window("修改密码");
    auto all = pt::WaitForAccessible(xid, "push button", "取 消");
    for (const char* label : {"旧密码:", "新密码:", "确认新密码:", "请输入长度为4-16的卡原口令和新口令"})
      EXPECT_TRUE(pt::FindAccessible(all, "label", label)) << label;
    TypeField(xid, kPin);
    TypeField(xid, "24682468");
    if (*c.picture) {
      EXPECT_FALSE(pt::Screenshot(xid, c.picture).empty());
    }
    TypeField(xid, c.confirm);
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(call.get(), c.result);
    EXPECT_STREQ(oldPin, c.result == 0 ? kPin : "unchanged");
    EXPECT_STREQ(newPin, c.result == 0 ? "24682468" : "unchanged");
    std::memset(oldPin, 0, sizeof oldPin);
  }

  // The Cancel button: -2, the buffers untouched.
  char oldPin[17] = "unchanged", newPin[17] = "unchanged";
  auto call = std::async(std::launch::async, [&] { return GetChangePin("p", oldPin, newPin); });
  const std::string xid = Window("修改密码");
  auto all = pt::WaitForAccessible(xid, "push button", "取 消");
  pt::KeysTo(xid, {"1", "2"});
  pt::ClickOn(*pt::FindAccessible(all, "push button", "取 消"));
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(call.get(), -2);
  EXPECT_STREQ(oldPin, "unchanged");
}

TEST_F(PinWindowTest, EntryNobodyEndsIsCancelledAtTheDeadline) {
  SetEntrySeconds(3);
  char pin[17] = "unchanged";
  auto call = std::async(std::launch::async, [&] { return GetInputPin("p", pin); });
  const std::string xid = Window("请输入密码");
  const auto shown = std::chrono::steady_clock::now();
  pt::KeysTo(xid, {"1", "2"});
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(call.get(), -2);  // as Cancel
  const auto open = std::chrono::steady_clock::now() - shown;
  EXPECT_GE(open, 2s);
  EXPECT_LT(open, 5s);
  EXPECT_STREQ(pin, "unchanged");
  EXPECT_TRUE(pt::WindowNamed("请输入密码", 2s).empty());
}

// An entry whose window never gets onto the screen (a window manager that
// never maps it): on the serial pad the entry goes on without it, the pad
// read from the call's start, and ends with what the holder keys there or as
// cancelled PinEntrySeconds after it opened, however long the window's
// bound, and however long its window program takes to start (held here as a
// loaded machine holds it); on the keyboard, where the window is the entry,
// the call fails as one whose window could not be shown once the window's
// bound has passed. Each case waits out the time it is about, and its answer
// must come before the moment that a call that waited for something else
// would answer at, far enough after its own.
TEST_F(PinWindowTest, AnEntryWhoseWindowNeverComesAnswersWithinItsOwnTime) {
  using std::chrono::milliseconds;
  pt::NeverMappingWindowManager manager;
  ASSERT_TRUE(manager.running());
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  const std::string port = name;
  const fs::path hold = world_.dir() / "window-program-start-held";
  struct Case {
    const char* name;
    bool serial;
    uint32_t entrySeconds;
    milliseconds bound;  // of the window's coming
    bool startHeld;      // the window program's start held until the call has answered
    const char* keyed;   // on the pad, at `answered`; nothing: the holder keys nothing
    int result;
    milliseconds answered;
    milliseconds before;  // half-way to where a call that waits for something else answers
    const char* pin;
  } cases[] = {
      // Waiting for the window's bound would answer at 30 s.
      {"serial pad, the entry's time shorter than the bound", true, 1, 30s, false, nullptr, 0, 1s, 15s, "unchanged"},
      {"serial pad, the window program slow to start", true, 1, 30s, true, nullptr, 0, 1s, 15s, "unchanged"},
      {"serial pad, the PIN keyed before the bound has passed", true, 60, 30s, false, "2468\r", 1, 1s, 15s, "2468"},
      // The entry's time counted from when the window was given up would
      // answer at 7 s.
      {"serial pad, the entry's time longer than the bound", true, 4, 3s, false, nullptr, 0, 4s, 5500ms, "unchanged"},
      // Waiting for the window's bound again (or for its program's end)
      // would answer at 4 s.
      {"keyboard", false, 1, 2s, false, nullptr, -1, 2s, 3s, "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetEntrySeconds(c.entrySeconds);
    const pt::WindowShowBoundSet bound(c.bound);
    std::optional<pt::ScopedEnv> held;
    if (c.startHeld) {
      std::ofstream(hold).close();
      held.emplace("TUVAK_DIALOG_START_HELD_WHILE", hold.string());
    }
    char pin[17] = "unchanged";
    // From before the call: the PIN is keyed `answered` after this.
    const auto start = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] {
      const int result = c.serial ? InputPin(port.c_str(), "p", 'P', pin) : GetInputPin("p", pin);
      return std::make_pair(result, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
    });
    if (c.keyed) {
      std::this_thread::sleep_for(c.answered);
      ASSERT_EQ(static_cast<ssize_t>(std::strlen(c.keyed)), write(master, c.keyed, std::strlen(c.keyed)));
    }
    if (c.startHeld) {
      // Held no longer than the check allows, so that a call held with it
      // still ends.
      call.wait_for(c.before);
      fs::remove(hold);
    }
    ASSERT_EQ(call.wait_for(c.bound + c.answered + 30s), std::future_status::ready);
    const auto [result, took] = call.get();
    EXPECT_EQ(result, c.result);
    EXPECT_GE(took, c.answered) << "ended before its time: " << took.count() << " ms";
    EXPECT_LT(took, c.before) << "held its caller past its time: " << took.count() << " ms";
    EXPECT_STREQ(pin, c.pin);
    tcflush(master, TCIOFLUSH);
  }
  close(master);
  close(slave);
}

// A PIN window closed from its frame is the holder's Cancel; one whose
// program ends is an input device that failed. Either way the signing
// library answers within a second.
TEST_F(PinWindowTest, SignerPinWindowClosedOrLeftByItsProgramAnswersWithinASecond) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  struct Case {
    const char* caption;
    int (*call)(ApduExchangeCallback, char*);
  } windows[] = {{"请输入密码", &TuvakSignerVerifyPin}, {"修改密码", &TuvakSignerChangePin}};
  for (const auto& w : windows) {
    for (const auto end : {pt::WindowEnd::CloseFromFrame, pt::WindowEnd::KillProgram}) {
      SCOPED_TRACE(std::string(w.caption) + ", " + pt::NameOf(end));
      char msg[200] = {};
      auto call = std::async(std::launch::async, [&] { return w.call(&CardWantingPin, msg); });
      const std::string xid = Window(w.caption);
      pt::KeysTo(xid, {"1", "2"});
      ASSERT_TRUE(pt::EndWindow(xid, end));
      const auto ended = std::chrono::steady_clock::now();
      ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
      EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
      if (end == pt::WindowEnd::KillProgram) {
        EXPECT_EQ(call.get(), -20);
        EXPECT_EQ(Utf8ToAnsi(u8"打开口令输入设备失败！"), msg);
      } else {
        EXPECT_EQ(call.get(), -21);
        EXPECT_EQ(Utf8ToAnsi(u8"用户取消口令输入操作！"), msg);
      }
      EXPECT_TRUE(pt::NoWindowNamed(w.caption));
    }
  }
}

// With a serial pad the window only offers Cancel: closed from its frame it
// cancels; when its program ends the pad goes on alone, as when no window
// could be shown.
TEST_F(PinWindowTest, SerialPadWindowClosedCancelsAndItsProgramsEndLeavesThePad) {
  const pt::ScopedEnv quick("NO_AT_BRIDGE", "1");  // nothing here is read through the accessibility bus
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  const std::string port = name;
  struct Case {
    const char* caption;
    std::function<int(char*)> call;
    const char* keyed;  // what the pad sends
  } windows[] = {
      {"请输入密码", [&](char* pin) { return InputPin(port.c_str(), "p", 'P', pin); }, "2468\r"},
      {"修改密码", [&](char* pin) { return ChangePin(port.c_str(), "p", pin); }, "2468\r2468\r"},
  };
  for (const auto& w : windows) {
    for (const auto end : {pt::WindowEnd::CloseFromFrame, pt::WindowEnd::KillProgram}) {
      SCOPED_TRACE(std::string(w.caption) + ", " + pt::NameOf(end));
      char pin[17] = "unchanged";
      auto call = std::async(std::launch::async, [&] { return w.call(pin); });
      const std::string xid = Window(w.caption);
      ASSERT_TRUE(pt::EndWindow(xid, end));
      if (end == pt::WindowEnd::KillProgram) {
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(static_cast<ssize_t>(std::strlen(w.keyed)), write(master, w.keyed, std::strlen(w.keyed)));
      }
      const auto ended = std::chrono::steady_clock::now();
      ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
      EXPECT_LT(std::chrono::steady_clock::now() - ended, pt::kAnswerAfterWindowEndBound);
      const bool cancelled = end == pt::WindowEnd::CloseFromFrame;
      EXPECT_EQ(call.get(), cancelled ? 0 : 1);
      EXPECT_STREQ(pin, cancelled ? "unchanged" : "2468");
      EXPECT_TRUE(pt::NoWindowNamed(w.caption));
      tcflush(master, TCIOFLUSH);
    }
  }
  close(master);
  close(slave);
}

// Nobody can be asked: the dialogs fail as an input device that could not be
// opened, never as the holder's Cancel.
TEST(PinDialogsWithoutAnyForm, FailClearly) {
  pt::TempWorld world;
  EXPECT_EQ(pt::WithoutDialogForms([] {
              char pin[17] = "unchanged";
              const int r = GetInputPin("p", pin);
              return std::strcmp(pin, "unchanged") == 0 ? r : 100;
            }),
            -1);
  EXPECT_EQ(pt::WithoutDialogForms([] {
              char a[17], b[17];
              return GetChangePin("p", a, b);
            }),
            -1);
  EXPECT_EQ(pt::WithoutDialogForms([] {
              char msg[200] = {};
              const int r = TuvakSignerVerifyPin(&CardWantingPin, msg);
              return r == -20 && Utf8ToAnsi(u8"打开口令输入设备失败！") == msg ? 1 : r;
            }),
            1);
}

}  // namespace
