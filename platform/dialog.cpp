#include "platform/dialog.h"

#include <algorithm>
#include <iterator>

#include "platform/dialog_forms.h"

namespace platform::dialog {

namespace {

// How often the work of a wait whose window went is asked to stop.
constexpr std::chrono::milliseconds kCancelRepeat(200);

// The forms in the order they are tried.
std::unique_ptr<detail::Form> (*const kForms[])() = {detail::OpenScriptForm, detail::OpenWindowForm,
                                                     detail::OpenTerminalForm};

// Asks each form in turn; the first that shows the dialog wins. A script
// answers for all: a dialog it has no answer for is not shown at all.
template <class Shown, class Show>
Shown FirstShown(Show show) {
  for (size_t i = 0; i < std::size(kForms); ++i) {
    auto form = kForms[i]();
    if (!form) continue;
    Shown shown = show(*form);
    if (shown || i == 0) return shown;
  }
  return Shown();
}

}  // namespace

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
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  // A script that has no answer for this wait means it could not be shown;
  // without any form the work still runs, unseen.
  auto shown = FirstShown<std::unique_ptr<detail::WaitForm>>(
      [&](detail::Form& form) { return form.OpenWait(options); });
  if (!shown && detail::OpenScriptForm()) return WaitEnd::NotShown;

  start();
  const milliseconds tick = std::max(options.tick, milliseconds(1));
  const milliseconds poll(20);
  int position = 0;
  auto nextTick = Clock::now() + tick;
  for (;;) {
    auto now = Clock::now();
    auto untilTick = std::chrono::duration_cast<milliseconds>(nextTick - now);
    milliseconds wait = shown ? std::min(poll, std::max(untilTick, milliseconds(0)))
                              : std::max(untilTick, milliseconds(0));
    if (done.WaitFor(wait)) break;
    if (Clock::now() >= nextTick) {
      nextTick += tick;
      if (position < options.progressMax) ++position;
      if (shown) shown->Progress(position);
    }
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
  if (shown) shown->Close(position);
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
