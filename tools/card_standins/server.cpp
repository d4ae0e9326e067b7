#include "card_standin.h"
#include "platform/codepage.h"
#include "tools/card_simulator/sim_config.h"

namespace standins {

namespace {

// Holds references to the server's own mutex and map, so it must not run after the server is gone.
class Untrack : public Ice::CloseCallback {
 public:
  Untrack(std::mutex& mutex, std::map<Ice::Connection*, Ice::ConnectionPtr>& connections)
      : mutex_(mutex), connections_(connections) {}
  void closed(const Ice::ConnectionPtr& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection.get());
  }

 private:
  std::mutex& mutex_;
  std::map<Ice::Connection*, Ice::ConnectionPtr>& connections_;
};

}  // namespace

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }

std::optional<std::string> CardStandinServer::Cryptogram(const std::string& requestText) {
  std::lock_guard<std::mutex> lock(simulatorMutex_);
  return CardCryptogram(requestText, simulator_->keys());
}

CardStandinServer::CardStandinServer(const std::map<std::string, int>& ports,
                                     std::unique_ptr<sim::CardSimulator> simulator)
    : simulator_(simulator ? std::move(simulator) : sim::SimulatorFromEnvironment()) {
  communicator_ = MakeServerCommunicator();
  try {
    for (const auto& [service, port] : ports) {
      Ice::ObjectPtr servant;
      if (service == kCountryDivide) servant = MakeCardCountryServant(*this);
      if (service == kNationTrade) servant = MakeNationTradeServant(*this);
      if (service == kDSNationTrade) servant = MakeDSNationTradeServant(*this);
      if (service == kReaderService) servant = MakeReaderServant(*this);
      // A service name that matches none of the four leaves servant null and ends construction.
      if (!servant) throw Ice::IllegalIdentityException(__FILE__, __LINE__);
      ports_[service] = Serve(communicator_, service, port, Guarded(service, servant, scenario_, recorder_));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the communicator has to be
    // destroyed here.
    communicator_->destroy();
    throw;
  }
}

CardStandinServer::~CardStandinServer() { Stop(); }

int CardStandinServer::Port(const std::string& service) const {
  auto it = ports_.find(service);
  return it == ports_.end() ? -1 : it->second;
}

std::string CardStandinServer::ProxyText(const std::string& service, const std::string& options) const {
  std::string text = service + ":tcp -h 127.0.0.1 -p " + std::to_string(Port(service));
  if (!options.empty()) text += " " + options;
  return text;
}

void CardStandinServer::Track(const Ice::ConnectionPtr& connection) {
  if (!connection) return;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    // A connection already in the map has its callback, so repeated calls on it stop here.
    if (!connections_.emplace(connection.get(), connection).second) return;
  }
  try {
    // Set with the mutex released, because closed() locks it too.
    connection->setCloseCallback(new Untrack(connectionsMutex_, connections_));
  } catch (const Ice::Exception&) {  // already closed: the callback would not come
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.erase(connection.get());
  }
}

int CardStandinServer::OpenConnections() const {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  return static_cast<int>(connections_.size());
}

void CardStandinServer::Stop() {
  if (communicator_) {
    try {
      // Done before taking connectionsMutex_, which close callbacks need while connections shut
      // down. A second Stop, as from the destructor, is harmless since destroy may be repeated.
      communicator_->destroy();
    } catch (...) {
    }
  }
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  connections_.clear();
}

void CardStandinServer::WaitForShutdown() { communicator_->waitForShutdown(); }

}  // namespace standins
