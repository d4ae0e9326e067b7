#include "platform/dialog.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage.h"
#include "platform/dialog_forms.h"

namespace platform::dialog {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the work of a wait whose window went is asked to stop.
constexpr milliseconds kCancelRepeat(200);

// How often a shown wait looks for its Cancel.
constexpr milliseconds kWaitPoll(20);

// The forms in the order they are tried; the script's first.
constexpr size_t kScript = 0;
std::unique_ptr<detail::Form> (*const kForms[])() = {detail::OpenScriptForm, detail::OpenWindowForm,
                                                     detail::OpenTerminalForm};

// Asks each form from `from` on in turn; the first that shows the dialog
// wins. A script answers for all: a dialog it has no answer for is not
// shown at all.
template <class Shown, class Show>
Shown FirstShown(Show show, size_t from = kScript) {
  for (size_t i = from; i < std::size(kForms); ++i) {
    auto form = kForms[i]();
    if (!form) continue;
    Shown shown = show(*form);
    if (shown || i == kScript) return shown;
  }
  return Shown();
}

// A wait's progress bar: one step a tick from the start of the wait, up to
// its end.
class Bar {
 public:
  explicit Bar(const WaitOptions& options)
      : tick_(std::max(options.tick, milliseconds(1))), most_(options.progressMax), next_(Clock::now() + tick_) {}
  // Takes the steps that are due; true when the bar moved.
  bool Advance() {
    bool moved = false;
    for (const auto now = Clock::now(); now >= next_; next_ += tick_) {
      if (position_ < most_) ++position_, moved = true;
    }
    return moved;
  }
  milliseconds UntilStep() const {
    return std::max(std::chrono::duration_cast<milliseconds>(next_ - Clock::now()), milliseconds(0));
  }
  int position() const { return position_; }

 private:
  const milliseconds tick_;
  const int most_;
  Clock::time_point next_;
  int position_ = 0;
};

}  // namespace

std::string FromAnsi(std::string_view ansi, size_t most) { return AnsiToUtf8Cut(ansi, most, kCutMark); }

void Completion::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  cv_.notify_all();
}

bool Completion::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return done_; });
}

std::optional<int> MessageBox(const std::string& text, const std::string& caption,
                              Buttons buttons, Focus focus) {
  auto answer = FirstShown<std::optional<int>>(
      [&](detail::Form& form) { return form.MessageBox(text, caption, buttons, focus); });
  if (answer == detail::kUnanswered) return std::nullopt;
  return answer;
}

WaitEnd RunWait(const WaitOptions& options, const std::function<void()>& start,
                const std::function<void()>& cancel, Completion& done) {
  std::unique_ptr<detail::WaitForm> shown;
  if (auto script = detail::OpenScriptForm()) {
    shown = script->OpenWait(options, {});
    if (!shown) return WaitEnd::NotShown;
  }
  // The work starts with the call, not with a window: a window that comes
  // late or never must not keep the person's answer waiting.
  start();
  Bar bar(options);
  if (!shown) {
    shown = FirstShown<std::unique_ptr<detail::WaitForm>>(
        [&](detail::Form& form) -> std::unique_ptr<detail::WaitForm> {
          if (done.WaitFor(milliseconds(0))) return nullptr;
          return form.OpenWait(options, [&] {
            bar.Advance();
            return !done.WaitFor(milliseconds(0));
          });
        },
        kScript + 1);
    if (shown && bar.position() > 0) shown->Progress(bar.position());
  }
  for (;;) {
    const milliseconds wait = shown ? std::min(kWaitPoll, bar.UntilStep()) : bar.UntilStep();
    if (done.WaitFor(wait)) break;
    if (bar.Advance() && shown) shown->Progress(bar.position());
    if (!shown) continue;
    const detail::WaitInput input = shown->Input();
    if (input == detail::WaitInput::Cancel) cancel();
    if (input == detail::WaitInput::Gone) {
      // Nobody sees the wait any more: the work is stopped, asked again
      // until it has ended, so that a request it missed while starting up
      // cannot leave it running.
      shown.reset();
      do {
        cancel();
      } while (!done.WaitFor(kCancelRepeat));
      return WaitEnd::Gone;
    }
  }
  if (shown) shown->Close(bar.position());
  return WaitEnd::Finished;
}

std::unique_ptr<KeyEntry> KeyEntry::Open(const std::string& caption) {
  KeyEntryLayout layout;
  layout.caption = caption;
  return Open(layout);
}

std::unique_ptr<KeyEntry> KeyEntry::Open(const KeyEntryLayout& layout) {
  return FirstShown<std::unique_ptr<KeyEntry>>([&](detail::Form& form) { return form.OpenKeys(layout); });
}

}  // namespace platform::dialog
