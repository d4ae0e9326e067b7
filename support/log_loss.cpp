/*
 * Tells each log failure once per key, to the sink when one is set and otherwise to syslog. Both
 * reports share one mutex-guarded record of the keys already told, which setting a sink empties.
 */
#include "support/log_loss.h"

#include <syslog.h>

#include <mutex>
#include <set>

namespace support {
namespace {

struct State {
  std::mutex mu;
  std::set<std::string> told;
  std::function<void(const std::string&)> sink;
};

State& TheState() {
  static State* s = new State;  // outlives every late writer of a log
  return *s;
}

// Tells `text` once per `key`.
void TellOnce(const std::string& key, const std::string& text) {
  State& s = TheState();
  // Held while the sink runs, so a sink must not report a loss or set a sink itself.
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.told.insert(key).second) return;
  if (s.sink) {
    s.sink(text);
    return;
  }
  syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
}

}  // namespace

void ReportLogLoss(const std::string& path, const std::string& reason) {
  TellOnce(path, "tuvak: log " + path + " cannot be written, its lines are lost: " + reason);
}

void ReportLogNotRolled(const std::string& path, const std::string& reason) {
  // The suffix keeps this key apart from ReportLogLoss's, so one path can be told for both
  // failures.
  TellOnce(path + "\n(rolled)", "tuvak: log " + path + " cannot be rolled over, it grows past its bound: " + reason);
}

void SetLogLossSink(std::function<void(const std::string&)> sink) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sink = std::move(sink);
  s.told.clear();
}

}  // namespace support
