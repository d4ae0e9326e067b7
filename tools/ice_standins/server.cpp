/*
 * Gives each requested service its own guarded servant and serves them all from one communicator,
 * with one scenario and one recorder shared between them. Ports are bound during construction, so
 * they can be read once it returns. The server is itself the host handed to the off-site and
 * credential servants.
 */
#include <time.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "dual_servants.h"
#include "servants.h"
#include "standin.h"
#include "tools/card_simulator/card_simulator.h"
#include "tools/card_simulator/sim_config.h"

namespace standins {

namespace {

// Null means the name is no service, which the constructor turns into an exception; CountryDivide
// is one such name, being only an alias.
Ice::ObjectPtr ServantFor(const std::string& service, CardServiceHost& host) {
  if (service == kMZDivide) return MakeMZDivideServant();
  if (service == kQELNDivide) return MakeQELNServant();
  if (service == kNationDivide) return MakeDualNationServant(host, kNationDivide);
  if (service == kCountryDiagDivide) return MakeDualCountryServant(host);
  return nullptr;
}

}  // namespace

StandinServer::StandinServer(const std::map<std::string, int>& ports) {
  communicator_ = MakeServerCommunicator();
  try {
    for (const auto& [service, port] : ports) {
      Ice::ObjectPtr servant = ServantFor(service, *this);
      if (!servant) throw Ice::IllegalIdentityException(__FILE__, __LINE__);
      std::vector<std::string> aliases;
      if (service == kCountryDiagDivide) aliases.push_back(kCountryDivideAlias);
      ports_[service] = Serve(communicator_, service, port, Guarded(service, servant, scenario_, recorder_), aliases);
      for (const auto& alias : aliases) ports_[alias] = ports_[service];
    }
  } catch (...) {
    // The destructor does not run after a failed construction, so ports already bound are let go
    // here.
    communicator_->destroy();
    throw;
  }
}

StandinServer::~StandinServer() { Stop(); }

int StandinServer::Port(const std::string& service) const {
  auto it = ports_.find(service);
  return it == ports_.end() ? -1 : it->second;
}

// Ask for a served identity only: otherwise the -1 from Port lands in the text.
std::string StandinServer::ProxyText(const std::string& service, const std::string& options) const {
  std::string text = service + ":tcp -h 127.0.0.1 -p " + std::to_string(Port(service));
  if (!options.empty()) text += " " + options;
  return text;
}

// Requests may arrive on several threads; under the lock one makes the keys and later ones reuse
// them.
std::optional<std::string> StandinServer::Cryptogram(const std::string& requestText) {
  std::lock_guard<std::mutex> lock(keysMutex_);
  if (!keys_) keys_ = std::make_unique<sim::KeyScheme>(sim::SimulatorFromEnvironment()->keys());
  return CardCryptogram(requestText, *keys_);
}

// Also runs from the destructor, so no exception may leave it.
void StandinServer::Stop() {
  if (communicator_) {
    try {
      communicator_->destroy();
    } catch (...) {
    }
  }
}

void StandinServer::WaitForShutdown() { communicator_->waitForShutdown(); }

}  // namespace standins
