// The window form of the dialogs: the program TuvakDialog beside the library
// shows the window; this side sends what to show and reads the answers.
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dialog_child.h"
#include "platform/desktop_session.h"
#include "platform/dialog_forms.h"
#include "platform/dialog_protocol.h"
#include "platform/paths.h"
#include "platform/window_show_bound.h"

namespace platform::dialog::detail {

namespace {

using std::chrono::milliseconds;

constexpr char kProgram[] = "TuvakDialog";

std::string ProgramPath() {
  static const int anchor = 0;
  const std::string dir = ModuleDir(&anchor);
  return dir.empty() ? std::string() : dir + kProgram;
}

// A text (a prompt, a message and its caption) as it crosses: at most
// `most` bytes once escaped (kMostTextBytes, kMostCaptionBytes); a longer
// one is its beginning, cut at a character and ending in kCutMark.
std::string TextToSend(const std::string& text, size_t most = kMostTextBytes) {
  if (protocol::EscapedFits(text, most) == text.size()) return text;
  return text.substr(0, protocol::EscapedFits(text, most - kCutMark.size())).append(kCutMark);
}

std::string CaptionToSend(const std::string& caption) { return TextToSend(caption, kMostCaptionBytes); }

// The program with its window on the screen within the bound, while
// `whileComing` (when given) lets it come, and by the caller's own end
// (when given); or nothing.
std::unique_ptr<DialogChild> Show(const std::string& program, const std::vector<std::string>& opening,
                                  const WhileComing& whileComing = {},
                                  std::optional<std::chrono::steady_clock::time_point> endsBy = std::nullopt) {
  auto child = DialogChild::Start(program, opening);
  if (!child) return nullptr;
  milliseconds bound = WindowShowBound();
  if (endsBy) {
    child->EndBy(*endsBy);
    const auto left = std::chrono::ceil<milliseconds>(*endsBy - std::chrono::steady_clock::now());
    bound = std::clamp(left, milliseconds(0), bound);
  }
  if (!child->WaitShown(bound, whileComing)) return nullptr;
  return child;
}

class WindowWait : public WaitForm {
 public:
  explicit WindowWait(std::unique_ptr<DialogChild> child) : child_(std::move(child)) {}
  void Progress(int position) override { child_->Send({"progress", std::to_string(position)}); }
  WaitInput Input() override {
    while (auto line = child_->Next(milliseconds(0))) {
      if (line->empty()) return WaitInput::Gone;
      if ((*line)[0] == "cancel") return WaitInput::Cancel;
    }
    return WaitInput::None;
  }
  void Close(int) override { child_.reset(); }

 private:
  std::unique_ptr<DialogChild> child_;
};

class WindowKeys : public KeyEntry {
 public:
  explicit WindowKeys(std::unique_ptr<DialogChild> child) : child_(std::move(child)) {}
  void Show(const std::string& prompt, size_t masked) override { ShowFields(prompt, 0, {masked}); }
  void ShowFields(const std::string& prompt, size_t current, const std::vector<size_t>& masked) override {
    // The prompt only when it changes: the masks change with every key.
    std::vector<std::string> line = {"masks"};
    if (!prompt_ || *prompt_ != prompt) {
      line = {"show", TextToSend(prompt)};
      prompt_ = prompt;
    }
    line.push_back(std::to_string(current));
    for (size_t m : masked) line.push_back(std::to_string(m));
    child_->Send(line);
  }
  std::optional<KeyPress> Next(milliseconds timeout) override {
    auto line = child_->Next(timeout);
    if (!line) return std::nullopt;
    if (line->empty()) return KeyPress{KeyKind::Closed, 0};
    auto& f = *line;
    if (f[0] != "key" || f.size() < 2) return std::nullopt;
    if (f[1] == "digit" && f.size() > 2 && f[2].size() == 1 && f[2][0] >= '0' && f[2][0] <= '9') {
      const KeyPress digit{KeyKind::Digit, f[2][0]};
      explicit_bzero(&f[2][0], f[2].size());
      return digit;
    }
    if (f[1] == "del") return KeyPress{KeyKind::Delete, 0};
    if (f[1] == "ok") return KeyPress{KeyKind::Confirm, 0};
    if (f[1] == "esc") return KeyPress{KeyKind::Decline, 0};
    return std::nullopt;
  }

 private:
  std::unique_ptr<DialogChild> child_;
  std::optional<std::string> prompt_;  // as last shown
};

class WindowForm : public Form {
 public:
  explicit WindowForm(std::string program) : program_(std::move(program)) {}

  std::optional<int> MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                                Focus focus) override {
    auto child = Show(program_, {"msgbox", buttons == Buttons::Ok ? "ok" : "okcancel",
                                 focus == Focus::Ok ? "ok" : "cancel", CaptionToSend(caption), TextToSend(text)});
    if (!child) return std::nullopt;
    // The operator takes as long as needed; the program's end, or its
    // socket's, ends the wait at once.
    for (;;) {
      auto line = child->Next(milliseconds(-1));
      if (!line || line->empty()) return kUnanswered;
      if ((*line)[0] == "answer" && line->size() > 1) {
        if ((*line)[1] == "1") return kOk;
        if ((*line)[1] == "2") return kCancel;
      }
    }
  }

  std::unique_ptr<WaitForm> OpenWait(const WaitOptions& options, const WhileComing& whileComing) override {
    auto child = Show(program_,
                      {"wait", std::to_string(options.progressMax), CaptionToSend(options.caption),
                       TextToSend(options.text)},
                      whileComing);
    if (!child) return nullptr;
    return std::make_unique<WindowWait>(std::move(child));
  }

  std::unique_ptr<KeyEntry> OpenKeys(const KeyEntryLayout& layout) override {
    std::vector<std::string> opening;
    if (layout.style == KeyEntryLayout::Style::Keypad) {
      opening = {"keypad", CaptionToSend(layout.caption)};
    } else {
      opening = {"fields", CaptionToSend(layout.caption), layout.cancelLabel,
                 layout.escapeCancels ? "cancel" : "ignore"};
      if (layout.labels.empty()) opening.push_back("");
      opening.insert(opening.end(), layout.labels.begin(), layout.labels.end());
    }
    auto child = Show(program_, opening, layout.whileComing, layout.endsBy);
    if (!child) return nullptr;
    return std::make_unique<WindowKeys>(std::move(child));
  }

 private:
  std::string program_;
};

}  // namespace

std::unique_ptr<Form> OpenWindowForm() {
  if (!DesktopSessionPresent()) return nullptr;
  std::string program = ProgramPath();
  if (program.empty() || access(program.c_str(), X_OK) != 0) return nullptr;
  return std::make_unique<WindowForm>(std::move(program));
}

}  // namespace platform::dialog::detail
