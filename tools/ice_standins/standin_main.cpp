#include "standin_main.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/output_file.h"
#include "platform/program_usage.h"

namespace standins {

bool ParseProgramOptions(int argc, char** argv, const std::map<std::string, std::string>& serviceOptions,
                         const std::set<std::string>& valueOptions, ProgramOptions& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc || !platform::IsNamingValue(argv[i + 1])) return false;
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

bool MakesOutputsBeforeServing(const ProgramOptions& options, const std::string& program, ProgramOutputs& outputs) {
  // Each reached as platform/output_file.h says: a stand-in run as root
  // writes nothing where another user's link leads, nor into another
  // user's file.
  if (const auto it = options.values.find("--ports-file"); it != options.values.end()) {
    // The name is claimed now, before a port is opened: the fresh file is
    // made beside it, in the folder held from here on, and what the name
    // holds is one this stand-in may replace.
    platform::OutputPlace place = platform::FindOutputPlace(it->second);
    if (!place) {
      std::cerr << program << ": cannot write the ports file " << it->second << ": " << place.problem << "\n";
      return false;
    }
    if (!outputs.ports.Prepare(place.held, 0644)) {
      const int error = errno;
      std::cerr << program << ": cannot write the ports file " << it->second << ": " << std::strerror(error) << "\n";
      return false;
    }
    outputs.portsFolder = std::move(place.folder);
    outputs.portsShown = it->second;
  }
  if (const auto it = options.values.find("--record"); it != options.values.end()) {
    // Never a FIFO or a device that would hold the server at its first
    // request.
    std::string problem;
    outputs.record = platform::OpenOutputFile(it->second, O_WRONLY | O_APPEND | O_CREAT, 0644, problem);
    if (!outputs.record) {
      std::cerr << program << ": cannot write the record " << it->second << ": " << problem << "\n";
      return false;
    }
  }
  return true;
}

bool AnnouncePorts(const std::map<std::string, int>& bound, ProgramOutputs& outputs, const std::string& program) {
  std::string lines;
  for (const auto& entry : bound) lines += entry.first + " " + std::to_string(entry.second) + "\n";
  if (!outputs.ports.path().empty() && !outputs.ports.Put(lines)) {
    const int error = errno;
    std::cerr << program << ": cannot write the ports file " << outputs.portsShown << ": " << std::strerror(error)
              << "\n";
    return false;
  }
  std::cout << lines << "ready" << std::endl;
  return true;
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
