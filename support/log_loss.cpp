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

}  // namespace

void ReportLogLoss(const std::string& path, const std::string& reason) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.told.insert(path).second) return;
  const std::string text = "tuvak: log " + path + " cannot be written, its lines are lost: " + reason;
  if (s.sink) {
    s.sink(text);
    return;
  }
  syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
}

void SetLogLossSink(std::function<void(const std::string&)> sink) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sink = std::move(sink);
  s.told.clear();
}

}  // namespace support
