#include "pin/pin_wait.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "pin/keypad_errors.h"
#include "pin/pin_digest.h"
#include "platform/dialog.h"

namespace pin {

namespace {

// Joins the worker on every way out: it writes into this call's buffer.
class WorkerGuard {
 public:
  explicit WorkerGuard(keyboard& pad) : pad_(pad) {}
  ~WorkerGuard() {
    if (worker.joinable()) {
      // Left by an exception while the pad may still be waiting.
      pad_.CancelInputting();
      worker.join();
    }
  }
  std::thread worker;

 private:
  keyboard& pad_;
};

}  // namespace

int WaitForPin(keyboard& pad, int mode, int length, int timeoutSeconds, std::string& pin) {
  namespace dlg = platform::dialog;
  pin.clear();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  int result = 0;
  dlg::Completion done;
  dlg::WaitOptions options;
  options.caption = "输入密码中";
  options.text = "等待用户输入...";
  // The bar fills in about timeoutSeconds: three steps a second, 16-bit bound.
  options.progressMax = std::clamp(timeoutSeconds * 3, 0, 0xFFFF);
  options.tick = std::chrono::milliseconds(333);

  dlg::WaitEnd end;
  {
    WorkerGuard guard(pad);
    end = dlg::RunWait(
        options,
        [&] {
          guard.worker = std::thread([&] {
            int r = pad.GetPassword(mode, length, timeoutSeconds, buffer.data());
            result = r;
            if (r != 0) Wipe(buffer.data(), buffer.size());
            done.Signal();
          });
        },
        [&] { pad.CancelInputting(); }, done);
    if (guard.worker.joinable()) guard.worker.join();
  }
  // A wait that could not be shown, or whose window went unanswered, ended
  // abnormally whatever the pad did meanwhile.
  if (end != dlg::WaitEnd::Finished) {
    Wipe(buffer.data(), buffer.size());
    return kUnknownException;
  }
  buffer[static_cast<size_t>(length)] = '\0';
  if (result == 0) pin.assign(buffer.data());
  Wipe(buffer.data(), buffer.size());
  return result;
}

}  // namespace pin
