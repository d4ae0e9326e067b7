#include "standin_main.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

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
  // Each written as platform/output_file.h says: a stand-in run as root
  // writes nothing where another user's link leads, nor into or over
  // another user's file, a device, a FIFO or a socket.
  if (const auto it = options.values.find("--ports-file"); it != options.values.end()) {
    // Looked at now, before a port is opened.
    std::string problem;
    if (!outputs.ports.Prepare(it->second, 0644, problem)) {
      std::cerr << program << ": cannot write the ports file " << it->second << ": " << problem << "\n";
      return false;
    }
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
  std::string problem;
  if (outputs.ports.prepared() && !outputs.ports.Put(lines, problem)) {
    std::cerr << program << ": cannot write the ports file " << outputs.portsShown << ": " << problem << "\n";
    return false;
  }
  std::cout << lines << "ready" << std::endl;
  return true;
}

namespace {

// What the signal callback (a plain function, run on the signal handler's
// own thread) reaches, under one lock with the server's teardown.
std::mutex stopMutex;
Ice::CommunicatorPtr toStop;
bool stopAsked = false;

void StopServer(const Ice::CommunicatorPtr& communicator) {
  try {
    communicator->shutdown();
  } catch (const Ice::Exception&) {
    // Already destroyed: it is stopping anyway.
  }
}

}  // namespace

int RunUntilStopped(const std::string& program,
                    const std::function<int(const std::function<void(Ice::CommunicatorPtr)>& stoppable)>& serve) {
  try {
    // Made before the server's threads, so that they leave the signals to
    // it; its callback is in place before anything is served, so no signal
    // goes unanswered.
    Ice::CtrlCHandler ctrlC;
    ctrlC.setCallback([](int) {
      const std::lock_guard<std::mutex> lock(stopMutex);
      stopAsked = true;
      if (toStop) StopServer(toStop);
    });
    int status = 1;
    try {
      status = serve([](Ice::CommunicatorPtr communicator) {
        const std::lock_guard<std::mutex> lock(stopMutex);
        toStop = std::move(communicator);
        if (stopAsked) StopServer(toStop);
      });
    } catch (...) {
      const std::lock_guard<std::mutex> lock(stopMutex);
      toStop = nullptr;
      throw;
    }
    {
      const std::lock_guard<std::mutex> lock(stopMutex);
      toStop = nullptr;
    }
    ctrlC.setCallback(nullptr);
    return status;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace standins
