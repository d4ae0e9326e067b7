#pragma once
// Modal dialogs for libraries that run inside the HIS's process, which never
// link a GUI toolkit themselves.
//
// Every dialog has two forms:
// - the scripted form, used when TUVAK_DIALOG_SCRIPT names a file: each
//   dialog takes the first line of that file as its answer and removes it
//   (so several copies of this layer in one process share one script).
//   Lines:  msgbox ok|cancel|enter|fail
//           wait [cancel@<ms> ...] | wait fail
//           keys <tokens>   tokens: digits ("1111" is four keys), del, ok, esc
//   Blank lines and lines starting with '#' are skipped. A dialog whose
//   line is missing or of another kind is not shown (the line stays).
//   When TUVAK_DIALOG_TRANSCRIPT names a file, each dialog appends a line
//   telling what it showed (PIN fields only as mask characters).
// - the window form, when a desktop session is there (an X or a Wayland
//   display) and the window program TuvakDialog lies beside the library
//   holding this layer: the program runs as a child and is driven over a
//   socket (platform/dialog_protocol.h); a program that cannot put its window
//   up within a bound counts as no window, and one that ends or drops its
//   socket without an answer ends the dialog at once as not shown; a
//   message and a prompt longer than kMostTextBytes, a caption longer than
//   kMostCaptionBytes, show their beginning, cut with an ellipsis;
// - the terminal form on /dev/tty (when it can be opened): texts are written
//   in UTF-8, keys are read without echo; a PIN field shows only masks.
// The first form that can show a dialog shows it. With none, a dialog that
// must be answered is not shown, and the caller reports that itself.
//
// Texts given to this layer are UTF-8.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dialog {

constexpr int kOk = 1;
constexpr int kCancel = 2;

// The most of a text (a message, a prompt) that a window shows: 64 KiB of
// UTF-8, a tab, a line break or a backslash counting twice. The window form
// sends it to its program as one line, which must fit whole into the
// socket's buffer as the layer never waits for its window program to read;
// the window lays it out at once.
inline constexpr size_t kMostTextBytes = 64 * 1024;
// The most of a caption that a window shows: a title bar shows one line,
// some 90 characters across the widest of the windows, and a longer caption
// only costs the window manager time laying out what nobody sees (one of
// 64 KiB keeps its window from the screen for many seconds).
inline constexpr size_t kMostCaptionBytes = 256;
// What ends a text or a caption shown cut at a character, so that the
// reader sees that it goes on.
inline constexpr std::string_view kCutMark = "…";

// A text of code page 936 (a HIS's message, caption or prompt) in UTF-8 as
// the dialogs take it, at most `most` bytes: a longer one is its beginning,
// cut at a character and ending in kCutMark. Only that beginning is
// converted, so a text of megabytes costs what its beginning does.
std::string FromAnsi(std::string_view ansi, size_t most);

enum class Buttons { Ok, OkCancel };
enum class Focus { Ok, Cancel };

// A modal message box. Returns kOk or kCancel, or nothing when no form could
// show it, its window went away unanswered, or the scripted answer says it
// failed.
std::optional<int> MessageBox(const std::string& text, const std::string& caption,
                              Buttons buttons, Focus focus);

// Set once by the thread doing the work a wait dialog waits for.
class Completion {
 public:
  void Signal();
  // True when signalled within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

struct WaitOptions {
  std::string caption;
  std::string text;
  int progressMax = 0;                        // the bar runs from 0 to this
  std::chrono::milliseconds tick{333};        // one step per tick
};

enum class WaitEnd { Finished, NotShown, Gone };

// What a dialog's caller does while a window is on its way to the screen: it
// is called every few milliseconds on the caller's thread until the window
// is there; false gives the window up (it then counts as none).
using WhileComing = std::function<bool()>;

// A modal wait with a progress bar and a Cancel button, on the calling thread.
// `start` runs at once (it starts the work, which signals `done` when it
// ends): the work does not wait for a window, which is only what the person
// sees, and may come late or never; the bar counts from the start. Cancel
// (and closing the window from its frame) calls `cancel` on this thread, as
// often as it is pressed, and the dialog stays until `done` is signalled.
// NotShown means a script had no answer for the wait: `start` was never
// called. Gone means the window went away unanswered (its program ended):
// the work was cancelled then, and has ended. Without a window or a terminal
// the wait runs unseen (and cannot be cancelled from here); work that ends
// before its window has come ends the wait at once, the window given up.
WaitEnd RunWait(const WaitOptions& options, const std::function<void()>& start,
                const std::function<void()>& cancel, Completion& done);

// Keys of a keypad or a PIN field.
enum class KeyKind { Digit, Delete, Confirm, Decline, Closed };
struct KeyPress {
  KeyKind kind = KeyKind::Closed;
  char digit = 0;
};

// What a key-entry window shows besides what the caller tells it later.
struct KeyEntryLayout {
  enum class Style {
    Field,   // labelled PIN fields filled from the keyboard, and a Cancel button
    Keypad,  // on-screen keys: digits, 删除, 确定, 不使用个人账户
  };
  std::string caption;
  Style style = Style::Field;
  std::vector<std::string> labels;  // one per field (Field style)
  std::string cancelLabel = "取消";
  bool escapeCancels = true;         // Escape counts as Cancel (else it is ignored)
  // What the caller goes on doing while the window comes (reading a pad,
  // watching its own deadline); without it the window has the layer's whole
  // bound to come.
  WhileComing whileComing;
  // The entry's own end, where its time runs from before its window comes
  // (a serial pad's entry): neither the start of the window program, nor
  // the window's coming, nor the program's end holds the caller past it.
  std::optional<std::chrono::steady_clock::time_point> endsBy;
};

// A modal key-entry window (on-screen keypad, PIN fields). The caller owns the
// entered text and tells the window what to show; the window only passes keys.
class KeyEntry {
 public:
  static std::unique_ptr<KeyEntry> Open(const std::string& caption);
  static std::unique_ptr<KeyEntry> Open(const KeyEntryLayout& layout);
  virtual ~KeyEntry() = default;
  // Shows the prompt and `masked` mask characters for the text entered so far.
  virtual void Show(const std::string& prompt, size_t masked) = 0;
  // Shows the prompt and the masks of every field; `current` is being filled.
  virtual void ShowFields(const std::string& prompt, size_t current, const std::vector<size_t>& masked) {
    Show(prompt, current < masked.size() ? masked[current] : 0);
  }
  // The next key, or nothing when none came within `timeout`. Closed means the
  // entry went away unanswered (its window program ended, the script's keys
  // ran out).
  virtual std::optional<KeyPress> Next(std::chrono::milliseconds timeout) = 0;
};

}  // namespace platform::dialog
