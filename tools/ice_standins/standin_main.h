#pragma once
// The command line every stand-in server program shares: "--<service> PORT"
// options choosing the services (none: all, on free ports), further
// "--<option> TEXT" pairs, "--ports-file FILE" and "--record FILE"; the
// files it writes are made before a port is opened, then the bound ports
// are announced and the server runs until SIGINT, SIGTERM or SIGHUP.
#include <Ice/Ice.h>
#include <signal.h>

#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/output_file.h"
#include "platform/regular_file.h"

namespace standins {

struct ProgramOptions {
  std::map<std::string, int> ports;           // identity -> port (0: a free one)
  std::map<std::string, std::string> values;  // option -> text
};

// False on a malformed command line: an unknown option, an option without
// its value, an empty word or a word starting with "-" taken for a value, a
// port that is no port.
bool ParseProgramOptions(int argc, char** argv, const std::map<std::string, std::string>& serviceOptions,
                         const std::set<std::string>& valueOptions, ProgramOptions& out);

// Whether the file that `option` names (when it is given) loads into a
// `Loader` of its own (a Scenario, ScriptedReplies): tried before any port is
// opened, so that a file that cannot be read or does not parse ends the
// program, said under `program` on standard error, before anything is
// served. The server loads the file again for itself.
template <typename Loader>
bool LoadsBeforeServing(const ProgramOptions& options, const std::string& option, const std::string& program) {
  const auto it = options.values.find(option);
  if (it == options.values.end() || it->second.empty()) return true;
  Loader loader;
  std::string error;
  if (loader.LoadFile(it->second, error)) return true;
  std::cerr << program << ": " << error << "\n";
  return false;
}

// The files a stand-in writes, made before it opens a port, so that one it
// cannot write ends it (said with the file's name) before anything is
// served, rather than a caller waiting for a ports file that never comes:
// the record of the requests (--record, open for appending; a file as soon
// as the stand-in starts) and the ports file (--ports-file, whose name is
// looked at and whose fresh file beside it is made now, put in place whole
// once the ports are bound, and held locked while the stand-in runs, so
// that a second stand-in given the same name refuses it). Each is written
// as platform/output_file.h says.
struct ProgramOutputs {
  platform::FileDescriptor record;  // open when --record is given
  std::string portsShown;           // the ports file as it was named
  platform::OutputFile ports;       // prepared when --ports-file is given
};

// Makes the files of `options` into `outputs`: false, said under `program`
// on standard error, when one cannot be made (nothing is then left of
// either once `outputs` goes).
bool MakesOutputsBeforeServing(const ProgramOptions& options, const std::string& program, ProgramOutputs& outputs);

// Puts the "<identity> <port>" lines in the ports file of `outputs` (when
// one was given) whole, so a reader never sees half of them, and prints
// them and "ready". False, said under `program`, when the ports file cannot
// be put in place (nothing is announced then).
bool AnnouncePorts(const std::map<std::string, int>& bound, ProgramOutputs& outputs, const std::string& program);

// How a stand-in stops: on SIGINT, SIGTERM or SIGHUP, whenever it comes
// once this is made, the first thing its main does (before any thread is
// started, so that every thread holds these signals and the one this
// starts takes them). Until the server is handed over, a signal ends the
// program at once, with exit status 0: nothing it has made so far needs
// putting away (its record is made whole, the ports file's fresh file has
// no name yet). From the hand-over on, it shuts the server down, and the
// program ends as its server does.
class Stop {
 public:
  Stop();
  ~Stop();
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  // Hands the server's communicator over.
  void Serve(Ice::CommunicatorPtr communicator);
  // The server is done with: a signal from now on only waits for the end.
  void Release();

 private:
  void TakeSignals(sigset_t signals);

  std::mutex mutex_;
  Ice::CommunicatorPtr communicator_;
  enum class Phase { kStarting, kServing, kEnding } phase_ = Phase::kStarting;
  std::thread taker_;
};

// Runs `serve` (which builds the server, hands its communicator to
// `stoppable`, announces it and waits) under `stop`. Exceptions become a
// message under `program` and exit status 1.
int RunUntilStopped(const std::string& program, Stop& stop,
                    const std::function<int(const std::function<void(Ice::CommunicatorPtr)>& stoppable)>& serve);

}  // namespace standins
