#include <time.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "servants.h"
#include "standin.h"

namespace standins {

namespace {

Ice::ObjectPtr ServantFor(const std::string& service) {
  if (service == kMZDivide) return MakeMZDivideServant();
  if (service == kQELNDivide) return MakeQELNServant();
  if (service == kNationDivide) return MakeNationServant();
  if (service == kCountryDiagDivide) return MakeCountryServant();
  return nullptr;
}

}  // namespace

StandinServer::StandinServer(const std::map<std::string, int>& ports) {
  communicator_ = MakeServerCommunicator();
  try {
    for (const auto& [service, port] : ports) {
      Ice::ObjectPtr servant = ServantFor(service);
      if (!servant) throw Ice::IllegalIdentityException(__FILE__, __LINE__);
      ports_[service] = Serve(communicator_, service, port, Guarded(service, servant, scenario_, recorder_));
    }
  } catch (...) {
    communicator_->destroy();
    throw;
  }
}

StandinServer::~StandinServer() { Stop(); }

int StandinServer::Port(const std::string& service) const {
  auto it = ports_.find(service);
  return it == ports_.end() ? -1 : it->second;
}

std::string StandinServer::ProxyText(const std::string& service, const std::string& options) const {
  std::string text = service + ":tcp -h 127.0.0.1 -p " + std::to_string(Port(service));
  if (!options.empty()) text += " " + options;
  return text;
}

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
