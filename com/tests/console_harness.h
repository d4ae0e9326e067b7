#pragma once
// Drives the settlement component as the HIS does, through his-console, with
// the stand-in engine build of the server registered in a private registry.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"

namespace console_test {

// Test programs, libraries and his-console all land in the build's bin/.
inline std::string BinDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ConsoleResult {
  int status = -1;
  std::string out;
};

class Console {
 public:
  Console() : script_("TUVAK_STANDIN_ENGINE", (world_.dir() / "engine.json").string()) { Script("{}"); }

  // The stand-in engine's script (JSON).
  void Script(const std::string& json) { std::ofstream(world_.dir() / "engine.json") << json; }
  // A value of registry section Pharmecy.
  void Config(const std::string& name, const std::string& value) {
    platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name,
                                 platform::registry::Value::String(value));
  }
  std::string WriteInput(const std::string& name, const std::string& utf8) {
    std::string path = (world_.dir() / name).string();
    std::ofstream(path, std::ios::binary) << utf8;
    return path;
  }
  const platform::testing::TempWorld& world() const { return world_; }

  // The server library registered by Run (a file name in bin/).
  void Server(const std::string& library) { server_ = library; }

  // Runs his-console with the server (the stand-in one unless told
  // otherwise) registered first.
  ConsoleResult Run(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {BinDir() + "his-console", "--register", BinDir() + server_};
    args.insert(args.end(), steps.begin(), steps.end());
    const auto run = platform::testing::RunProgramCaught(args);
    std::cerr << run.err;  // his-console's own lines stay in the test's output
    return {run.status, run.out};
  }

 private:
  platform::testing::TempWorld world_;
  platform::testing::ScopedEnv script_;
  std::string server_ = "libTuvakRxStandin.so";
};

}  // namespace console_test
