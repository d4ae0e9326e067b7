/*
 * Makes the simulated user card in slot 1 vanish or lose a reply at a chosen exchange, as a
 * one-line file directs. Both entry points first call Reload, which parses the file again only
 * when its stamp has changed, and then starts from a fresh State. SwitchedTransmit counts
 * exchanges against that State to decide whether to forward one, drop its reply or pull the card.
 */
#include "tools/reader_kit/fault_switch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace simkit {

namespace {

enum class Fault { None, Gone, LostGone, Lost };

struct State {
  std::int64_t stamp = -1;
  Fault fault = Fault::None;
  int at = 0;         // the exchange the fault hits, counted from 1
  int exchanges = 0;  // user-card exchanges since the file was read
};

State& Current() {
  static State state;
  return state;
}

std::int64_t Stamp(const char* path) {
  struct stat st;
  // A missing file gives -1, like a fresh State, so nothing happens until one appears; deleting it
  // later changes the stamp and disarms the fault.
  if (stat(path, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size;
}

void Reload(sim::CardSimulator& simulator) {
  const char* path = std::getenv("TUVAK_SIM_FAULTS");
  if (!path || !*path) return;
  State& state = Current();
  const std::int64_t stamp = Stamp(path);
  if (stamp == state.stamp) return;
  state = State();
  state.stamp = stamp;
  std::ifstream in(path);
  std::string kind;
  int at = 0;
  if (!(in >> kind)) return;
  if (kind == "back") {
    simulator.SetPresent(1, true);
    return;
  }
  if (!(in >> at) || at < 1) return;
  if (kind == "gone") state.fault = Fault::Gone;
  if (kind == "lost-gone") state.fault = Fault::LostGone;
  if (kind == "lost") state.fault = Fault::Lost;
  state.at = at;
}

// "<file>.fired" tells a test that the fault took effect.
void NoteFired() {
  const char* path = std::getenv("TUVAK_SIM_FAULTS");
  if (path && *path) std::ofstream(std::string(path) + ".fired") << Current().at << "\n";
}

}  // namespace

void ApplyFaultSwitch(sim::CardSimulator& simulator) { Reload(simulator); }

std::optional<sim::Reply> SwitchedTransmit(sim::CardSimulator& simulator, int slot, const sim::Bytes& apdu) {
  Reload(simulator);
  State& state = Current();
  if (slot != 1 || state.fault == Fault::None || !simulator.Present(1)) return simulator.Transmit(slot, apdu);
  // Counts only while a fault is armed and the card is in. With "lost 3", exchanges 1 and 2 pass,
  // 3 is sent without a reply, 4 passes again.
  const int number = ++state.exchanges;
  if (number < state.at) return simulator.Transmit(slot, apdu);
  if (state.fault == Fault::Gone) {
    // A card put back by SetPresent is pulled again at its next exchange, but the fired file is
    // written once.
    if (number == state.at) NoteFired();
    simulator.SetPresent(1, false);
    return std::nullopt;
  }
  if (number > state.at) return simulator.Transmit(slot, apdu);
  NoteFired();
  simulator.Transmit(slot, apdu);  // reaches the card; its reply is lost
  if (state.fault == Fault::LostGone) simulator.SetPresent(1, false);
  return std::nullopt;
}

}  // namespace simkit
