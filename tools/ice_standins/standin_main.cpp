#include "standin_main.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/program_usage.h"

namespace standins {

bool ParseProgramOptions(int argc, char** argv, const std::map<std::string, std::string>& serviceOptions,
                         const std::set<std::string>& valueOptions, ProgramOptions& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc || !platform::IsOptionValue(argv[i + 1])) return false;
    const std::string value = argv[++i];
    if (auto it = serviceOptions.find(option); it != serviceOptions.end()) {
      try {
        size_t used = 0;
        const int port = std::stoi(value, &used);
        if (used != value.size() || port < 0 || port > 65535) return false;
        out.ports[it->second] = port;
      } catch (const std::exception&) {
        return false;
      }
    } else if (valueOptions.count(option) != 0) {
      out.values[option] = value;
    } else {
      return false;
    }
  }
  if (out.ports.empty())
    for (const auto& entry : serviceOptions) out.ports[entry.second] = 0;
  return true;
}

void AnnouncePorts(const std::map<std::string, int>& bound, const std::string& portsFile) {
  std::string lines;
  for (const auto& entry : bound) lines += entry.first + " " + std::to_string(entry.second) + "\n";
  if (!portsFile.empty()) {
    const std::string partial = portsFile + ".part";
    std::ofstream(partial) << lines;
    std::rename(partial.c_str(), portsFile.c_str());
  }
  std::cout << lines << "ready" << std::endl;
}

namespace {
// The signal callback is a plain function; it reaches the server through this.
Ice::CommunicatorPtr toStop;
}  // namespace

int RunUntilStopped(const std::string& program,
                    const std::function<int(const std::function<void(Ice::CommunicatorPtr)>& stoppable)>& serve) {
  try {
    // Made before the server's threads, so that they leave the signals to it.
    Ice::CtrlCHandler ctrlC;
    const int status = serve([&ctrlC](Ice::CommunicatorPtr communicator) {
      toStop = std::move(communicator);
      ctrlC.setCallback([](int) { toStop->shutdown(); });
    });
    ctrlC.setCallback(nullptr);
    toStop = nullptr;
    return status;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace standins
