// A stand-in for the makers' reader kits: the seven kit operations under one
// maker's prefix (KIT_PREFIX, and KIT_APDU for the name of the APDU export),
// driving the card simulator. Built once per kit name, so the card library's
// kit adapters run unchanged against it.
//
// Faults for tests: tools/reader_kit/fault_switch.h. Its own CPU time for
// benchmarks: tools/reader_kit/kit_cpu.h.
//
// Kit results: open 0 with handle 1; reset 0 with the ATR, -2 without a card;
// APDU the status word, 0 when the card does not answer; presence 0 with a
// card, -2 without, -1 when the reader is not open.
//
// With TUVAK_SIM_TRACE naming a file, each exchange of the open reader is
// appended as it happens ("A <slot> <command> <response> <status>",
// hexadecimal; PIN-bearing commands as their header only), and each close of
// the reader appends the user card's files as they are then ("F <DF>/<SFI>
// <data>", "R <DF>/<SFI>/<id> <record>", "C <DF>/<SFI> <record>" newest
// first), after a line "card".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/card_simulator/sim_config.h"
#include "tools/reader_kit/fault_switch.h"
#include "tools/reader_kit/kit_cpu.h"
#include "tools/reader_kit/reader_kit.h"

namespace {
constexpr int kHandle = 1;
bool g_open = false;

sim::CardSimulator* Simulator() {
  static std::unique_ptr<sim::CardSimulator> simulator;
  if (!simulator) {
    try {
      simulator = sim::SimulatorFromEnvironment();
    } catch (...) {
      simulator = std::make_unique<sim::CardSimulator>();
    }
  }
  return simulator.get();
}
}  // namespace

TVK_EXPORT sim::CardSimulator* SimKit_Simulator() { return Simulator(); }

TVK_EXPORT int KIT(CardReader_Open)(int* handle, const char* port) {
  simkit::KitCpuTimer timer;
  if (!handle) return -1;
  Simulator();
  g_open = true;
  *handle = kHandle;
  return 0;
}

namespace {
std::string Hex(const sim::Bytes& bytes) { return bytes.empty() ? "-" : sim::ToHex(bytes); }

// The trace file while the reader is open. Each exchange is appended as it
// happens and then forgotten, so that a reader kept open all day holds no
// growing record of them. A plain stream without a destructor: a HIS may end
// without closing the reader, and the C library still flushes it at exit.
FILE* g_trace = nullptr;

const char* TracePath() {
  const char* path = std::getenv("TUVAK_SIM_TRACE");
  return path && *path ? path : nullptr;
}

FILE* Trace() {
  if (!g_trace && TracePath()) g_trace = std::fopen(TracePath(), "a");
  return g_trace;
}

void TraceExchanges() {
  // Without a trace the recording stays for the tests that read it.
  if (!TracePath()) return;
  sim::CardSimulator& s = *Simulator();
  if (FILE* out = Trace()) {
    for (const sim::Exchange& e : s.recording())
      std::fprintf(out, "A %d %s %s %04X\n", e.slot, Hex(e.command).c_str(), Hex(e.response).c_str(), e.sw);
    std::fflush(out);
  }
  s.ClearRecording();
}

// The user card's files as they are at the close, after the last exchanges.
void TraceCardAndClose() {
  TraceExchanges();
  FILE* out = Trace();
  if (!out) return;
  sim::CardSimulator& s = *Simulator();
  std::fputs("card\n", out);
  for (const auto& [where, file] : s.card().image().files) {
    char name[16];
    std::snprintf(name, sizeof name, "%s/%02X", where.first == sim::Df::Mf ? "MF" : "DF0A", where.second);
    if (file.kind == sim::CardFile::Binary) std::fprintf(out, "F %s %s\n", name, Hex(file.data).c_str());
    if (file.kind == sim::CardFile::Records)
      for (const auto& [id, record] : file.records)
        std::fprintf(out, "R %s/%02X %s\n", name, id, Hex(record).c_str());
    if (file.kind == sim::CardFile::Cyclic)
      for (const auto& record : file.cycle) std::fprintf(out, "C %s %s\n", name, Hex(record).c_str());
  }
  std::fclose(out);
  g_trace = nullptr;
}
}  // namespace

TVK_EXPORT int KIT(CardReader_Close)(int handle) {
  simkit::KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  g_open = false;
  TraceCardAndClose();
  return 0;
}

TVK_EXPORT int KIT(ICC_Reset)(int handle, int slot, unsigned char* atr, int* atrLength) {
  simkit::KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  simkit::ApplyFaultSwitch(*Simulator());
  const auto answer = Simulator()->Reset(slot);
  if (!answer) return -2;
  memcpy(atr, answer->data(), answer->size());
  *atrLength = static_cast<int>(answer->size());
  return 0;
}

TVK_EXPORT int KIT(ICC_PowerOff)(int handle, int slot) {
  simkit::KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  Simulator()->PowerOff(slot);
  return 0;
}

TVK_EXPORT int KIT(KIT_APDU)(int handle, int slot, unsigned char* command, int commandLength,
                             unsigned char* response, int* responseLength) {
  simkit::KitCpuTimer timer;
  if (!g_open || handle != kHandle || commandLength < 4) return -1;
  const auto reply = simkit::SwitchedTransmit(*Simulator(), slot, sim::Bytes(command, command + commandLength));
  TraceExchanges();
  if (!reply) return 0;
  if (!reply->data.empty()) memcpy(response, reply->data.data(), reply->data.size());
  *responseLength = static_cast<int>(reply->data.size());
  return reply->sw;
}

TVK_EXPORT int KIT(ICC_CardInsert)(int handle, int slot) {
  simkit::KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  simkit::ApplyFaultSwitch(*Simulator());
  return Simulator()->Present(slot) ? 0 : -2;
}

#ifdef KIT_VERSION_QUERY
TVK_EXPORT int KIT(GetVerInfo)(char* info) {
  strcpy(info, "SIMKIT-1.0");
  return 0;
}
#endif
