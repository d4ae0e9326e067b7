#include "platform/dialog.h"

#include <algorithm>

#include "platform/dialog_forms.h"

namespace platform::dialog {

namespace {

std::unique_ptr<detail::Form> ActiveForm(bool* scripted) {
  if (auto f = detail::OpenScriptForm()) {
    *scripted = true;
    return f;
  }
  *scripted = false;
  return detail::OpenTerminalForm();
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
  bool scripted = false;
  auto form = ActiveForm(&scripted);
  if (!form) return std::nullopt;
  return form->MessageBox(text, caption, buttons, focus);
}

WaitEnd RunWait(const WaitOptions& options, const std::function<void()>& start,
                const std::function<void()>& cancel, Completion& done) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  bool scripted = false;
  auto form = ActiveForm(&scripted);
  std::unique_ptr<detail::WaitForm> shown;
  if (form) shown = form->OpenWait(options);
  // A script that has no answer for this wait means it could not be shown;
  // without any form the work still runs, unseen.
  if (!shown && scripted) return WaitEnd::NotShown;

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
    if (shown && shown->CancelPressed()) cancel();
  }
  if (shown) shown->Close(position);
  return WaitEnd::Finished;
}

std::unique_ptr<KeyEntry> KeyEntry::Open(const std::string& caption) {
  bool scripted = false;
  auto form = ActiveForm(&scripted);
  if (!form) return nullptr;
  return form->OpenKeys(caption);
}

}  // namespace platform::dialog
