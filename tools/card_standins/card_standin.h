#pragma once
// Stand-ins for the services the card library reaches: the credential
// service in the card library's version of LCYBCountryEC, the national trade
// services of both deployments (LCYBNation, LCYBDSNation) and the local
// reader service (Device::Reader) over the card simulator. A program of its
// own: the settlement component's stand-ins carry another LCYBCountryEC.
// Served on 127.0.0.1 in encoding 1.0 only, with the shared scenario and
// recording; MZGeneralDeal answers may be scripted per business.

#include <Ice/Ice.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin_support.h"
#include "tools/card_simulator/card_simulator.h"

namespace standins {

inline constexpr const char* kCountryDivide = "CountryDivide";
inline constexpr const char* kNationTrade = "NationDivide";
inline constexpr const char* kDSNationTrade = "DSNationDivide";
inline constexpr const char* kReaderService = "ReaderService";

// A scripted MZGeneralDeal answer: the result, the reply entries and the
// messages (code, text).
struct ScriptedReply {
  int result = 0;
  std::map<std::wstring, std::wstring> entries;
  std::vector<std::pair<int, std::wstring>> messages;
};

// Scripted answers by "<service>.<business>", the business being the
// business name for the credential service ("GET_HOSPCODE") and the
// envelope's BusinessType for the national services ("015", "028").
class ScriptedReplies {
 public:
  void Set(const std::string& selector, const ScriptedReply& reply);
  void Clear();
  std::optional<ScriptedReply> For(const std::string& service, const std::string& business) const;
  // A JSON file: {"<selector>": {"result": 0, "reply": {"Result": "12"},
  // "messages": [{"code": 12, "text": "M"}]}, ...} (texts in UTF-8).
  bool LoadFile(const std::string& path, std::string& error);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
};

// The institution code the credential stand-in hands out.
inline constexpr const wchar_t* kStandinHospCode = L"H0000001";

// The national service's answer to a cryptogram request text ("<MAC>\n" and
// eight hexadecimal fields), made with the simulator's online key: the
// card's internal-authentication answer over challenges 1 and 2, a
// separator, and the external-authentication cryptogram over challenges 4
// and 3 with 16 bytes of padding. Nothing when the text is malformed.
std::optional<std::string> CardCryptogram(const std::string& requestText, const sim::KeyScheme& keys);

class CardStandinServer {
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
  ScriptedReplies& replies() { return replies_; }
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
  void Track(const Ice::ConnectionPtr& connection);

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

Ice::ObjectPtr MakeCardCountryServant(CardStandinServer& server);
Ice::ObjectPtr MakeNationTradeServant(CardStandinServer& server);
Ice::ObjectPtr MakeDSNationTradeServant(CardStandinServer& server);
Ice::ObjectPtr MakeReaderServant(CardStandinServer& server);

// UTF-8 of a wide text, for the records.
std::string Utf8(const std::wstring& text);

}  // namespace standins
