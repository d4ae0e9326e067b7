// tuvak-update-standin: serves a stand-in update service on 127.0.0.1 until
// it is stopped (SIGINT, SIGTERM or SIGHUP); see update_standin.h for what it
// answers.
//
//   tuvak-update-standin --release DIR --version NAME [--port PORT]
//                        [--scenario FILE] [--record FILE] [--ports-file FILE]
//
// A port of 0 (the default) takes a free port; it is printed as
// "FileServer <port>" followed by "ready" (and written to the ports file).
// Every option takes a value that is not empty. A release folder or
// scenario it cannot read, or a ports file or record it cannot write, ends
// it with exit status 1 before it opens its port (as does a port it cannot
// open); a command line it does not take, with its usage and exit status 2.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/program_usage.h"
#include "standin_main.h"
#include "update_standin.h"

namespace {

constexpr char kUsage[] =
    "usage: tuvak-update-standin --release DIR --version NAME [--port PORT] [--scenario FILE]"
    " [--record FILE] [--ports-file FILE]\n";

}  // namespace

int main(int argc, char** argv) {
  // Its stop, in place from here on.
  standins::Stop stop;
  if (platform::AnsweredUsage(argc, argv, kUsage)) return 0;
  standins::ProgramOptions options;
  if (!standins::ParseProgramOptions(argc, argv, {{"--port", standins::kFileServer}},
                                     {"--release", "--version", "--scenario", "--record", "--ports-file"}, options) ||
      !options.values.count("--release") || !options.values.count("--version")) {
    std::cerr << kUsage;
    return 2;
  }
  auto value = [&](const char* option) { return options.values.count(option) ? options.values.at(option) : ""; };
  // The release folder and the scenario file, looked at before the port is
  // opened: a misnamed one ends the program before anything is served.
  std::error_code error;
  if (!std::filesystem::is_directory(value("--release"), error)) {
    std::cerr << "tuvak-update-standin: the release folder " << value("--release") << " is not a folder it can read: "
              << (error ? error.message() : std::string(std::strerror(ENOTDIR))) << "\n";
    return 1;
  }
  if (!standins::LoadsBeforeServing<standins::Scenario>(options, "--scenario", "tuvak-update-standin")) return 1;
  standins::ProgramOutputs outputs;
  if (!standins::MakesOutputsBeforeServing(options, "tuvak-update-standin", outputs)) return 1;
  return standins::RunUntilStopped("tuvak-update-standin", stop, [&](const auto& stoppable) {
    standins::UpdateStandin server(options.ports.at(standins::kFileServer), value("--release"), value("--version"));
    std::string error;
    if (!value("--scenario").empty() && !server.scenario().LoadFile(value("--scenario"), error)) {
      std::cerr << "tuvak-update-standin: " << error << "\n";
      return 1;
    }
    server.recorder().WriteTo(std::move(outputs.record));
    // Stopped by a signal from here on, before it says "ready".
    stoppable(server.communicator());
    if (!standins::AnnouncePorts({{standins::kFileServer, server.port()}}, outputs, "tuvak-update-standin")) return 1;
    server.WaitForShutdown();
    return 0;
  });
}
