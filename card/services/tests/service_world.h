#pragma once
// A private registry with the card library's service settings pointing at
// the card stand-ins, and the debugger output caught in a list.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "card_standin.h"
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

namespace chip::testing {

class ServiceWorld {
 public:
  ServiceWorld()
      : server_({{standins::kCountryDivide, 0},
                 {standins::kNationTrade, 0},
                 {standins::kDSNationTrade, 0},
                 {standins::kReaderService, 0}}) {
    platform::SetDebugOutputSink([this](const std::string& text) { debugOutput_.push_back(text); });
  }
  ~ServiceWorld() { platform::SetDebugOutputSink(nullptr); }

  // Writes iceFlag and, in the section it selects, the given values (an
  // empty text leaves a value out).
  void Configure(const std::string& iceFlag, const std::string& countryProxy, const std::string& nationProxy,
                 const std::string& host = "127.0.0.1") {
    namespace reg = platform::registry;
    reg::SetValue(reg::Hive::LocalMachine, "SoftWare\\Tuvak\\Config", "iceFlag", reg::Value::String(iceFlag));
    const std::string section = std::string("SoftWare\\Tuvak\\") + (iceFlag == "1" ? "Outpatient" : "Pharmecy");
    auto set = [&](const char* name, const std::string& value) {
      if (!value.empty()) reg::SetValue(reg::Hive::LocalMachine, section, name, reg::Value::String(value));
    };
    set("CountryDivide.Proxy", countryProxy);
    set("Ice.CountryDefault.Host", host);
    set("NationMZDivide.Proxy", nationProxy);
    set("Ice.NationDefault.Host", host);
  }

  // "<identity>:tcp -p <port>": the host comes from the default-host setting.
  std::string Proxy(const std::string& service) const {
    return service + ":tcp -p " + std::to_string(server_.Port(service)) + " -t 10000";
  }

  // Waits until the stand-in has seen every connection close.
  bool AllConnectionsClosed() {
    for (int i = 0; i < 200; ++i) {
      if (server_.OpenConnections() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  standins::CardStandinServer& server() { return server_; }
  std::vector<std::string>& debugOutput() { return debugOutput_; }

 private:
  platform::testing::TempWorld world_;
  standins::CardStandinServer server_;
  std::vector<std::string> debugOutput_;
};

}  // namespace chip::testing
