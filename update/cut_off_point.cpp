#include "update/cut_off_point.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace update {

#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
namespace {

// Ends the process as the signal the tests name does, by its default
// action (no handler of the process's own, a sanitizer's, takes it).
void EndHere() {
  const char* named = std::getenv("TUVAK_UPDATE_CUT_OFF_SIGNAL");
  const int signal = named ? std::atoi(named) : SIGKILL;
  if (signal > 0 && signal != SIGKILL) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  std::raise(SIGKILL);
}

}  // namespace
#endif

void CutOffPoint(const char* name) {
#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
  if (const char* at = std::getenv("TUVAK_UPDATE_CUT_OFF")) {
    const std::size_t length = std::strlen(name);
    if (std::strcmp(at, name) == 0) EndHere();
    if (std::strncmp(at, name, length) == 0 && at[length] == '@') {
      // Counted over the life of the process.
      static std::map<std::string, long> reached;
      if (++reached[name] == std::atol(at + length + 1)) EndHere();
    }
  }
  const char* hold = std::getenv("TUVAK_UPDATE_HOLD");
  const std::string point = std::string(name) + ":";
  if (!hold || std::strncmp(hold, point.c_str(), point.size()) != 0) return;
  const std::string folder = hold + point.size();
  std::ofstream(folder + "/held") << name;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::access((folder + "/go").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
#else
  (void)name;
#endif
}

}  // namespace update
