#pragma once
// The command line every stand-in server program shares: "--<service> PORT"
// options choosing the services (none: all, on free ports), further
// "--<option> TEXT" pairs, "--ports-file FILE"; then the bound ports are
// announced and the server runs until SIGINT or SIGTERM.
#include <Ice/Ice.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>

namespace standins {

struct ProgramOptions {
  std::map<std::string, int> ports;           // identity -> port (0: a free one)
  std::map<std::string, std::string> values;  // option -> text
};

// False on a malformed command line: an unknown option, an option without
// its value, a word starting with "-" taken for a value, a port that is no
// port.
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

// Prints "<identity> <port>" lines and "ready", and writes the lines to
// `portsFile` (when not empty) whole, so a reader never sees half of them.
void AnnouncePorts(const std::map<std::string, int>& bound, const std::string& portsFile);

// Runs `serve` (which builds the server, announces it and waits) with the
// signal handler in place; `serve` hands over the communicator to stop.
// Exceptions become a message under `program` and exit status 1.
int RunUntilStopped(const std::string& program,
                    const std::function<int(const std::function<void(Ice::CommunicatorPtr)>& stoppable)>& serve);

}  // namespace standins
