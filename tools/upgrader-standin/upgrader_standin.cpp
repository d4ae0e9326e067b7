// Stand-in TuvakUpgrader: appends one line to the file named by
// TUVAK_UPGRADER_RECORD (when set), waits TUVAK_UPGRADER_DELAY_MS, exits 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main() {
  if (const char* delay = std::getenv("TUVAK_UPGRADER_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  if (const char* record = std::getenv("TUVAK_UPGRADER_RECORD")) {
    if (FILE* f = std::fopen(record, "a")) {
      std::fputs("started\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
