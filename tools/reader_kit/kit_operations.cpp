// The kit operations behind every stand-in reader kit's exports
// (tools/reader_kit/kit_operations.h), compiled once for all the kits.
//
// With TUVAK_SIM_TRACE naming a file, each exchange of the open reader is
// appended as it happens ("A <slot> <command> <response> <status>",
// hexadecimal; PIN-bearing commands as their header only), and each close of
// the reader appends the user card's files as they are then ("F <DF>/<SFI>
// <data>", "R <DF>/<SFI>/<id> <record>", "C <DF>/<SFI> <record>" newest
// first), after a line "card".
#include "tools/reader_kit/kit_operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/card_simulator/sim_config.h"
#include "tools/reader_kit/fault_switch.h"
#include "tools/reader_kit/kit_cpu.h"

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

namespace simkit {

sim::CardSimulator* KitSimulator() { return Simulator(); }

int OpenReader(int* handle) {
  KitCpuTimer timer;
  if (!handle) return -1;
  Simulator();
  g_open = true;
  *handle = kHandle;
  return 0;
}

int CloseReader(int handle) {
  KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  g_open = false;
  TraceCardAndClose();
  return 0;
}

int ResetCard(int handle, int slot, unsigned char* atr, int* atrLength) {
  KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  ApplyFaultSwitch(*Simulator());
  const auto answer = Simulator()->Reset(slot);
  if (!answer) return -2;
  memcpy(atr, answer->data(), answer->size());
  *atrLength = static_cast<int>(answer->size());
  return 0;
}

int PowerOffCard(int handle, int slot) {
  KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  Simulator()->PowerOff(slot);
  return 0;
}

int ExchangeApdu(int handle, int slot, unsigned char* command, int commandLength, unsigned char* response,
                 int* responseLength) {
  KitCpuTimer timer;
  if (!g_open || handle != kHandle || commandLength < 4) return -1;
  const auto reply = SwitchedTransmit(*Simulator(), slot, sim::Bytes(command, command + commandLength));
  TraceExchanges();
  if (!reply) return 0;
  if (!reply->data.empty()) memcpy(response, reply->data.data(), reply->data.size());
  *responseLength = static_cast<int>(reply->data.size());
  return reply->sw;
}

int CardInserted(int handle, int slot) {
  KitCpuTimer timer;
  if (!g_open || handle != kHandle) return -1;
  ApplyFaultSwitch(*Simulator());
  return Simulator()->Present(slot) ? 0 : -2;
}

}  // namespace simkit
