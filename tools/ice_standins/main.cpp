// tuvak-ice-standins: serves stand-ins for the central services on
// 127.0.0.1 until it is stopped (SIGINT, SIGTERM or SIGHUP).
//
//   tuvak-ice-standins [--mz PORT] [--qeln PORT] [--nation PORT]
//                      [--country PORT] [--scenario FILE] [--record FILE]
//                      [--ports-file FILE] [--signature-key PEMFILE]
//                      [--replies FILE]
//
// With --signature-key the outpatient service commits a trade only when its
// card signature verifies with that PEM public key (the card's). A port of 0
// takes a free port. Without any service option all four are
// served on free ports. The bound ports are printed as "<identity> <port>"
// lines followed by "ready" (and written to the ports file, when given); the
// credential service is listed under both its identities. Every option takes
// a value that is not empty. A file it cannot read, or the ports file or
// record it cannot write, ends it with exit status 1 before it opens a port
// (as does a port it cannot open); a command line it does not take, with
// its usage and exit status 2.
//
// The off-site and credential services also answer the card library's calls
// (its card check and cryptogram request, its online authorisation), with
// the keys of TUVAK_SIM_CONFIG's card; --replies scripts those answers as
// tuvak-card-standins' option does.

#include <Ice/Ice.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "standin.h"
#include "platform/program_usage.h"
#include "standin_main.h"

namespace {

constexpr char kUsage[] =
    "usage: tuvak-ice-standins [--mz PORT] [--qeln PORT] [--nation PORT] [--country PORT]"
    " [--scenario FILE] [--record FILE] [--ports-file FILE] [--signature-key PEMFILE] [--replies FILE]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Its stop, in place from here on.
  standins::Stop stop;
  if (platform::AnsweredUsage(argc, argv, kUsage)) return 0;
  standins::ProgramOptions options;
  if (!standins::ParseProgramOptions(argc, argv,
                                     {{"--mz", standins::kMZDivide},
                                      {"--qeln", standins::kQELNDivide},
                                      {"--nation", standins::kNationDivide},
                                      {"--country", standins::kCountryDiagDivide}},
                                     {"--scenario", "--record", "--ports-file", "--signature-key", "--replies"}, options))
    return Usage();
  auto value = [&](const char* option) { return options.values.count(option) ? options.values.at(option) : ""; };
  // Every file it reads, read before a port is opened.
  const std::string program = "tuvak-ice-standins";
  if (!standins::LoadsBeforeServing<standins::Scenario>(options, "--scenario", program) ||
      !standins::LoadsBeforeServing<standins::ScriptedReplies>(options, "--replies", program))
    return 1;
  const std::string keyFile = value("--signature-key");
  std::stringstream pem;
  if (!keyFile.empty()) {
    std::ifstream in(keyFile);
    if (!in) {
      std::cerr << program << ": cannot open " << keyFile << "\n";
      return 1;
    }
    pem << in.rdbuf();
  }
  standins::ProgramOutputs outputs;
  if (!standins::MakesOutputsBeforeServing(options, program, outputs)) return 1;

  return standins::RunUntilStopped(program, stop, [&](const auto& stoppable) {
    standins::StandinServer server(options.ports);
    std::string error;
    if (!value("--scenario").empty() && !server.scenario().LoadFile(value("--scenario"), error)) {
      std::cerr << program << ": " << error << "\n";
      return 1;
    }
    if (!value("--replies").empty() && !server.replies().LoadFile(value("--replies"), error)) {
      std::cerr << program << ": " << error << "\n";
      return 1;
    }
    server.recorder().WriteTo(std::move(outputs.record));
    if (!keyFile.empty()) server.scenario().SetSignatureKey(pem.str());
    // Stopped by a signal from here on, before it says "ready".
    stoppable(server.communicator());
    if (!standins::AnnouncePorts(server.Ports(), outputs, program)) return 1;
    server.WaitForShutdown();
    return 0;
  });
}
