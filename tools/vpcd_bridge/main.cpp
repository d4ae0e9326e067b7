// vpcd-bridge: serves the card simulator (set up by TUVAK_SIM_CONFIG, see the
// card simulator's README) to pcscd's virtual reader until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>

#include "tools/card_simulator/sim_config.h"
#include "tools/vpcd_bridge/vpcd_bridge.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    auto simulator = sim::SimulatorFromEnvironment();
    sim::VpcdBridge bridge(*simulator);
    std::string error;
    if (!bridge.Start(5000, &error)) {
      fprintf(stderr, "vpcd-bridge: %s\n", error.c_str());
      return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    bridge.Stop();
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "vpcd-bridge: %s\n", e.what());
    return 1;
  }
}
