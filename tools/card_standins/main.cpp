// tuvak-card-standins: serves stand-ins for the services of the card
// library on 127.0.0.1 until it is stopped (SIGINT, SIGTERM or SIGHUP).
//
//   tuvak-card-standins [--country PORT] [--nation PORT] [--dsnation PORT]
//                       [--reader PORT] [--scenario FILE] [--replies FILE]
//                       [--record FILE] [--ports-file FILE]
//
// A port of 0 takes a free port. Without any service option all four are
// served on free ports. The reader service drives the card simulator
// (TUVAK_SIM_CONFIG). The bound ports are printed as "<identity> <port>"
// lines followed by "ready" (and written to the ports file, when given).
// Every option takes a value that is not empty. A file it cannot read, or
// the ports file or record it cannot write, ends it with exit status 1
// before it opens a port (as does a port it cannot open); a command line it
// does not take, with its usage and exit status 2.

#include <Ice/Ice.h>

#include <iostream>
#include <string>

#include "card_standin.h"
#include "platform/program_usage.h"
#include "standin_main.h"

namespace {

constexpr char kUsage[] =
    "usage: tuvak-card-standins [--country PORT] [--nation PORT] [--dsnation PORT] [--reader PORT]"
    " [--scenario FILE] [--replies FILE] [--record FILE] [--ports-file FILE]\n";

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
                                     {{"--country", standins::kCountryDivide},
                                      {"--nation", standins::kNationTrade},
                                      {"--dsnation", standins::kDSNationTrade},
                                      {"--reader", standins::kReaderService}},
                                     {"--scenario", "--replies", "--record", "--ports-file"}, options))
    return Usage();
  auto value = [&](const char* option) { return options.values.count(option) ? options.values.at(option) : ""; };
  // Every file it reads, read before a port is opened.
  if (!standins::LoadsBeforeServing<standins::Scenario>(options, "--scenario", "tuvak-card-standins") ||
      !standins::LoadsBeforeServing<standins::ScriptedReplies>(options, "--replies", "tuvak-card-standins"))
    return 1;
  standins::ProgramOutputs outputs;
  if (!standins::MakesOutputsBeforeServing(options, "tuvak-card-standins", outputs)) return 1;

  return standins::RunUntilStopped("tuvak-card-standins", stop, [&](const auto& stoppable) {
    standins::CardStandinServer server(options.ports);
    std::string error;
    if (!value("--scenario").empty() && !server.scenario().LoadFile(value("--scenario"), error)) {
      std::cerr << "tuvak-card-standins: " << error << "\n";
      return 1;
    }
    if (!value("--replies").empty() && !server.replies().LoadFile(value("--replies"), error)) {
      std::cerr << "tuvak-card-standins: " << error << "\n";
      return 1;
    }
    server.recorder().WriteTo(std::move(outputs.record));
    std::map<std::string, int> bound;
    for (const auto& entry : options.ports) bound[entry.first] = server.Port(entry.first);
    // Stopped by a signal from here on, before it says "ready".
    stoppable(server.communicator());
    if (!standins::AnnouncePorts(bound, outputs, "tuvak-card-standins")) return 1;
    server.WaitForShutdown();
    return 0;
  });
}
