#pragma once
// Stand-ins for the services the card library reaches: the credential
// service in the card library's version of LCYBCountryEC, the national trade
// services of both deployments (LCYBNation, LCYBDSNation) and the local
// reader service (Device::Reader) over the card simulator, for the card
// library's own tests. The answers to the card library's calls
// (card_answers.h) are shared with the settlement-side stand-ins, which serve
// them beside the settlement component's at a pharmacy.
// Served on 127.0.0.1 in encoding 1.0 only, with the shared scenario and
// recording; MZGeneralDeal answers may be scripted per business.

#include <Ice/Ice.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card_answers.h"
#include "standin_support.h"
#include "tools/card_simulator/card_simulator.h"

namespace standins {

inline constexpr const char* kNationTrade = "NationDivide";
inline constexpr const char* kDSNationTrade = "DSNationDivide";
inline constexpr const char* kReaderService = "ReaderService";

class CardStandinServer : public CardServiceHost {
 public:
  // Port per service identity (0: a free port); services left out are not
  // served. The reader service drives simulator (the standard card and
  // PSAM, or TUVAK_SIM_CONFIG's, when none is given).
  explicit CardStandinServer(const std::map<std::string, int>& ports,
                             std::unique_ptr<sim::CardSimulator> simulator = nullptr);
  ~CardStandinServer();
  CardStandinServer(const CardStandinServer&) = delete;
  CardStandinServer& operator=(const CardStandinServer&) = delete;

  int Port(const std::string& service) const;
  std::string ProxyText(const std::string& service, const std::string& options = "") const;

  Scenario& scenario() { return scenario_; }
  Recorder& recorder() { return recorder_; }
  ScriptedReplies& replies() override { return replies_; }
  std::optional<std::string> Cryptogram(const std::string& requestText) override;
  // The simulator behind the reader service; lock simulatorMutex() to use it
  // while the server runs.
  sim::CardSimulator& simulator() { return *simulator_; }
  std::mutex& simulatorMutex() { return simulatorMutex_; }

  // Connections that sent a request and are still open.
  int OpenConnections() const;

  void Stop();
  void WaitForShutdown();
  Ice::CommunicatorPtr communicator() const { return communicator_; }

  // Called by the servants for every request's connection.
  void Track(const Ice::ConnectionPtr& connection) override;

 private:
  Scenario scenario_;
  Recorder recorder_;
  ScriptedReplies replies_;
  std::unique_ptr<sim::CardSimulator> simulator_;
  std::mutex simulatorMutex_;
  mutable std::mutex connectionsMutex_;
  std::map<Ice::Connection*, Ice::ConnectionPtr> connections_;
  Ice::CommunicatorPtr communicator_;
  std::map<std::string, int> ports_;
};

Ice::ObjectPtr MakeNationTradeServant(CardStandinServer& server);
Ice::ObjectPtr MakeDSNationTradeServant(CardStandinServer& server);
Ice::ObjectPtr MakeReaderServant(CardStandinServer& server);

// UTF-8 of a wide text, for the records.
std::string Utf8(const std::wstring& text);

}  // namespace standins
