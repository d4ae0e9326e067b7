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

void CutOffPoint(const char* name) {
#ifdef TUVAK_UPDATE_CUT_OFF_POINTS
  if (const char* at = std::getenv("TUVAK_UPDATE_CUT_OFF")) {
    const std::size_t length = std::strlen(name);
    if (std::strcmp(at, name) == 0) std::raise(SIGKILL);
    if (std::strncmp(at, name, length) == 0 && at[length] == '@') {
      // Counted over the life of the process.
      static std::map<std::string, long> reached;
      if (++reached[name] == std::atol(at + length + 1)) std::raise(SIGKILL);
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
