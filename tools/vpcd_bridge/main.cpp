// vpcd-bridge: serves the card simulator (set up by TUVAK_SIM_CONFIG, see the
// card simulator's README) to pcscd's virtual reader until SIGINT or SIGTERM.
// Once pcscd sees both cards it says so on standard output ("vpcd-bridge:
// ready ..."); when it cannot get there it says why on standard error and
// exits 1, so that its caller need not guess from failing card calls.
#include <csignal>
#include <cstdio>
#include <exception>

#include "platform/program_usage.h"
#include "tools/card_simulator/sim_config.h"
#include "tools/vpcd_bridge/pcscd_readiness.h"
#include "tools/vpcd_bridge/vpcd_bridge.h"

namespace {

constexpr char kUsage[] =
    "usage: vpcd-bridge\n"
    "Serves the card simulator (TUVAK_SIM_CONFIG) to pcscd's virtual reader until SIGINT or\n"
    "SIGTERM. Prints \"vpcd-bridge: ready ...\" once pcscd sees both cards; where it cannot get\n"
    "there, says why on standard error and exits 1. It takes no words: exit status 2 for any.\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnsweredUsage(argc, argv, kUsage)) return 0;
  if (platform::RefusedWords(argc, argv, "vpcd-bridge", kUsage)) return platform::kCommandLineRefused;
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
    if (!sim::WaitForVirtualCards()) {
      const std::string why = sim::PcscUnavailable();
      fprintf(stderr, "vpcd-bridge: pcscd does not see the simulated cards in its virtual reader%s%s\n",
              why.empty() ? "" : ": ", why.c_str());
      bridge.Stop();
      return 1;
    }
    printf("vpcd-bridge: ready, pcscd sees the cards in Virtual PCD AUTO 00 00 and 00 01\n");
    fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    bridge.Stop();
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "vpcd-bridge: %s\n", e.what());
    return 1;
  }
}
