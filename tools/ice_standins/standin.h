#pragma once
// Stand-ins for the central services of the settlement component: the
// outpatient (MZDivide), QELN (QELNDivide), off-site (NationDivide) and
// credential (CountryDiagDivide) services, served on 127.0.0.1 as a 3.3
// server would: encoding 1.0 only, no heartbeats. A scenario chooses per
// operation how to answer; every request is recorded.

#include <Ice/Ice.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standins {

enum class Action { Normal, Refuse, Delay, Drop, Malformed };

struct Rule {
  Action action = Action::Normal;
  int delayMs = 0;                  // Delay: wait, then answer normally
  int result = 1;                   // Refuse: the result the service returns
  std::vector<std::uint8_t> bytes;  // Malformed: the reply's parameter bytes

  static Rule Delay(int ms) { return Make(Action::Delay, ms, 1, {}); }
  static Rule Refuse(int result) { return Make(Action::Refuse, 0, result, {}); }
  static Rule Drop() { return Make(Action::Drop, 0, 1, {}); }
  static Rule Malformed(std::vector<std::uint8_t> bytes) { return Make(Action::Malformed, 0, 1, std::move(bytes)); }

 private:
  static Rule Make(Action action, int delayMs, int result, std::vector<std::uint8_t> bytes) {
    Rule rule;
    rule.action = action;
    rule.delayMs = delayMs;
    rule.result = result;
    rule.bytes = std::move(bytes);
    return rule;
  }
};

// Rules by selector: "Service.Operation", "Operation" or "*", most specific
// first. A scenario file has one rule a line:
//   <selector> normal | refuse [result] | delay <ms> | drop | malformed [hex bytes]
// with "#" comments. A file given to LoadFile is read again when it changes.
class Scenario {
 public:
  bool Parse(const std::string& text, std::string& error);
  bool LoadFile(const std::string& path, std::string& error);
  void Set(const std::string& selector, const Rule& rule);
  void Clear();
  Rule For(const std::string& service, const std::string& operation);

 private:
  void ReloadIfChanged();
  std::mutex mutex_;
  std::map<std::string, Rule> rules_;
  std::string file_;
  std::int64_t fileStamp_ = -1;
};

struct RequestRecord {
  std::string service;
  std::string operation;
  int mode = 0;  // 0 normal, 1 nonmutating, 2 idempotent
  std::map<std::string, std::string> context;
  std::string encoding;  // "1.0"
};

// Every request, in arrival order; also appended to a file as JSON lines
// when one is set.
class Recorder {
 public:
  void SetFile(const std::string& path);
  void Add(const RequestRecord& record);
  std::vector<RequestRecord> Records() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RequestRecord> records_;
  std::string file_;
};

// Reads the records of a recording file.
std::vector<RequestRecord> ReadRecordFile(const std::string& path);

// The identities the services are reached by.
inline constexpr const char* kMZDivide = "MZDivide";
inline constexpr const char* kQELNDivide = "QELNDivide";
inline constexpr const char* kNationDivide = "NationDivide";
inline constexpr const char* kCountryDiagDivide = "CountryDiagDivide";

class StandinServer {
 public:
  // Port per service identity; 0 takes a free port. Services left out are
  // not served. Throws Ice exceptions when a port cannot be bound.
  explicit StandinServer(const std::map<std::string, int>& ports);
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // The bound port of a service, or -1 when it is not served.
  int Port(const std::string& service) const;
  // "<identity>:tcp -h 127.0.0.1 -p <port>" plus extra endpoint options.
  std::string ProxyText(const std::string& service, const std::string& options = "") const;

  Scenario& scenario() { return scenario_; }
  Recorder& recorder() { return recorder_; }

  // Stops serving and closes every connection; the ports are free after.
  void Stop();
  void WaitForShutdown();
  Ice::CommunicatorPtr communicator() const { return communicator_; }

 private:
  Scenario scenario_;
  Recorder recorder_;
  Ice::CommunicatorPtr communicator_;
  std::map<std::string, int> ports_;
};

}  // namespace standins
