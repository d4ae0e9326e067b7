// tuvak-ice-standins: serves stand-ins for the central services on
// 127.0.0.1 until it is stopped (SIGINT or SIGTERM).
//
//   tuvak-ice-standins [--mz PORT] [--qeln PORT] [--nation PORT]
//                      [--country PORT] [--scenario FILE] [--record FILE]
//                      [--ports-file FILE] [--signature-key PEMFILE]
//
// With --signature-key the outpatient service commits a trade only when its
// card signature verifies with that PEM public key (the card's). A port of 0
// takes a free port. Without any service option all four are
// served on free ports. The bound ports are printed as "<identity> <port>"
// lines followed by "ready" (and written to the ports file, when given).

#include <Ice/Ice.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "standin.h"

namespace {

// The signal callback is a plain function; it reaches the server through this.
Ice::CommunicatorPtr toStop;

int Usage() {
  std::cerr << "usage: tuvak-ice-standins [--mz PORT] [--qeln PORT] [--nation PORT] [--country PORT]"
               " [--scenario FILE] [--record FILE] [--ports-file FILE] [--signature-key PEMFILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, int> ports;
  std::string scenarioFile, recordFile, portsFile, keyFile;
  const std::map<std::string, std::string> serviceOptions = {{"--mz", standins::kMZDivide},
                                                             {"--qeln", standins::kQELNDivide},
                                                             {"--nation", standins::kNationDivide},
                                                             {"--country", standins::kCountryDiagDivide}};
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (auto it = serviceOptions.find(option); it != serviceOptions.end()) {
      try {
        size_t used = 0;
        int port = std::stoi(value, &used);
        if (used != value.size() || port < 0 || port > 65535) return Usage();
        ports[it->second] = port;
      } catch (const std::exception&) {
        return Usage();
      }
    } else if (option == "--signature-key") {
      keyFile = value;
    } else if (option == "--scenario") {
      scenarioFile = value;
    } else if (option == "--record") {
      recordFile = value;
    } else if (option == "--ports-file") {
      portsFile = value;
    } else {
      return Usage();
    }
  }
  if (ports.empty())
    for (const auto& entry : serviceOptions) ports[entry.second] = 0;

  try {
    Ice::CtrlCHandler ctrlC;
    standins::StandinServer server(ports);
    std::string error;
    if (!scenarioFile.empty() && !server.scenario().LoadFile(scenarioFile, error)) {
      std::cerr << "tuvak-ice-standins: " << error << "\n";
      return 1;
    }
    if (!recordFile.empty()) server.recorder().SetFile(recordFile);
    if (!keyFile.empty()) {
      std::ifstream in(keyFile);
      if (!in) {
        std::cerr << "tuvak-ice-standins: cannot open " << keyFile << "\n";
        return 1;
      }
      std::stringstream pem;
      pem << in.rdbuf();
      server.scenario().SetSignatureKey(pem.str());
    }
    std::string lines;
    for (const auto& entry : ports) lines += entry.first + " " + std::to_string(server.Port(entry.first)) + "\n";
    if (!portsFile.empty()) {
      // Written whole under another name first, so a reader never sees half.
      std::string partial = portsFile + ".part";
      std::ofstream(partial) << lines;
      std::rename(partial.c_str(), portsFile.c_str());
    }
    std::cout << lines << "ready" << std::endl;
    toStop = server.communicator();
    ctrlC.setCallback([](int) { toStop->shutdown(); });
    server.WaitForShutdown();
    toStop = nullptr;
  } catch (const std::exception& e) {
    std::cerr << "tuvak-ice-standins: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
