#pragma once
// Stand-ins for the central services of the settlement component: the
// outpatient (MZDivide), QELN (QELNDivide), off-site (NationDivide) and
// credential (CountryDiagDivide) services, served on 127.0.0.1 as a 3.3
// server would: encoding 1.0 only, no heartbeats. A scenario chooses per
// operation how to answer; every request is recorded. The off-site and the
// credential service answer the card library's calls too, as a pharmacy's
// card library reaches them through the same settings.

#include <Ice/Ice.h>

#include <memory>
#include <optional>

#include "card_answers.h"
#include "standin_support.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standins {
// The fixed suffix the PIN pad appends to the digits before the digest.
inline constexpr char kStandinPinSuffix[] = "QK47TR02WM";
// The account balance of a person the QELN stand-in is sent without one.
inline constexpr double kStandinBalance = 100.0;

// The identities the services are reached by.
inline constexpr const char* kMZDivide = "MZDivide";
inline constexpr const char* kQELNDivide = "QELNDivide";
inline constexpr const char* kNationDivide = "NationDivide";
inline constexpr const char* kCountryDiagDivide = "CountryDiagDivide";
// The credential service is reached by either name: the settlement
// component's built-in setting says CountryDiagDivide, the counter's
// settings (and the settings tool's default) CountryDivide.
inline constexpr const char* kCountryDivideAlias = "CountryDivide";

class StandinServer : public CardServiceHost {
 public:
  // Port per service identity; 0 takes a free port. Services left out are
  // not served. Throws Ice exceptions when a port cannot be bound.
  explicit StandinServer(const std::map<std::string, int>& ports);
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // The bound port of a service (or of another identity it is reached
  // by), or -1 when it is not served.
  int Port(const std::string& service) const;
  // Every identity served, with its port.
  const std::map<std::string, int>& Ports() const { return ports_; }
  // "<identity>:tcp -h 127.0.0.1 -p <port>" plus extra endpoint options.
  std::string ProxyText(const std::string& service, const std::string& options = "") const;

  Scenario& scenario() { return scenario_; }
  Recorder& recorder() { return recorder_; }
  // The card library's MZGeneralDeal answers, scripted by
  // "NationDivide.<BusinessType>" and "CountryDivide.<business>".
  ScriptedReplies& replies() override { return replies_; }
  // With the keys of TUVAK_SIM_CONFIG's card (the standard card without).
  std::optional<std::string> Cryptogram(const std::string& requestText) override;
  void Track(const Ice::ConnectionPtr&) override {}

  // Stops serving and closes every connection; the ports are free after.
  void Stop();
  void WaitForShutdown();
  Ice::CommunicatorPtr communicator() const { return communicator_; }

 private:
  Scenario scenario_;
  Recorder recorder_;
  ScriptedReplies replies_;
  std::mutex keysMutex_;
  std::unique_ptr<sim::KeyScheme> keys_;  // made on the first cryptogram request
  Ice::CommunicatorPtr communicator_;
  std::map<std::string, int> ports_;
};

}  // namespace standins
