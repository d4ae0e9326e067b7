#include "standin_main.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/output_file.h"
#include "platform/program_usage.h"

namespace standins {

// Words are read in pairs, and a repeated option keeps its last value. On false, out may already
// hold the pairs read before the bad one.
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
        // stoi stops at the first character that is no digit: "80a" gives 80 with 2 of 3
        // characters used, and is refused. Text without a number, or a number too big for an int,
        // throws instead.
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
  // Ports alone decide this: a command line of just "--record FILE" still serves everything.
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
  // The file is in place before "ready" is printed, so a caller waiting for that word can read it
  // straight away.
  if (outputs.ports.prepared() && !outputs.ports.Put(lines, problem)) {
    std::cerr << program << ": cannot write the ports file " << outputs.portsShown << ": " << problem << "\n";
    return false;
  }
  std::cout << lines << "ready" << std::endl;
  return true;
}

namespace {

void StopServer(const Ice::CommunicatorPtr& communicator) {
  try {
    // Shutdown, not destroy: it lets waitForShutdown return and leaves the destroying to the
    // server's owner.
    communicator->shutdown();
  } catch (const Ice::Exception&) {
    // Already destroyed: it is stopping anyway.
  }
}

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

Stop::Stop() {
  const sigset_t signals = StopSignals();
  // Blocked before the thread starts, so that it and later threads inherit the mask; in a thread
  // without it, the default action would end the process before sigwait saw the signal.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  taker_ = std::thread([this, signals] { TakeSignals(signals); });
}

Stop::~Stop() {
  {
    // The phase changes before the wake-up, so the taker reads that SIGTERM as its end. The lock
    // is given up before the join, as the taker needs it to read the phase.
    const std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::kEnding;
    communicator_ = nullptr;
  }
  // Wakes the taker, which now ends.
  pthread_kill(taker_.native_handle(), SIGTERM);
  taker_.join();
}

void Stop::TakeSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (phase_) {
      // The lock is still held, so no hand-over can slip in between reading the phase and exiting.
      case Phase::kStarting:
        // Nothing is served yet, and nothing it made needs putting away.
        ::_exit(0);
      case Phase::kServing:
        if (communicator_) StopServer(communicator_);
        break;
      case Phase::kEnding:
        return;
    }
  }
}

void Stop::Serve(Ice::CommunicatorPtr communicator) {
  const std::lock_guard<std::mutex> lock(mutex_);
  communicator_ = std::move(communicator);
  phase_ = Phase::kServing;
}

// The phase stays kServing, so a later signal finds no communicator and is dropped, leaving the
// exit status to the program.
void Stop::Release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  communicator_ = nullptr;
}

int RunUntilStopped(const std::string& program, Stop& stop,
                    const std::function<int(const std::function<void(Ice::CommunicatorPtr)>& stoppable)>& serve) {
  try {
    const int status = serve([&stop](Ice::CommunicatorPtr communicator) { stop.Serve(std::move(communicator)); });
    stop.Release();
    return status;
  } catch (const std::exception& e) {
    stop.Release();
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace standins
