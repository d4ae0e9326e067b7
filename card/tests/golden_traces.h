#pragma once
// The card library's exchanges for its main reads, as slot and command
// header ("[1] 00 B2 01 28 12"): slot 1 the user card, slot 2 the PSAM. The
// card tests hold the library to them, and the road tests hold a whole sale
// to their sum, so a redundant round trip shows in both.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/card_simulator/card_simulator.h"

namespace chip::golden {

// What the simulator was sent, in the form of the traces below.
inline std::vector<std::string> Headers(const sim::CardSimulator& simulator) {
  std::vector<std::string> out;
  for (const auto& e : simulator.recording()) {
    std::string line = "[" + std::to_string(e.slot) + "]";
    for (size_t i = 0; i < 5 && i < e.command.size(); ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", e.command[i]);
      line += b;
    }
    out.push_back(line);
  }
  return out;
}

// Opening the devices with an old-generation PSAM: the PSAM application
// (sx3 first, then sx2), its terminal number, back to DF01.
inline std::vector<std::string> OpenWithOldPsam() {
  return {"[2] 00 A4 04 00 0F", "[2] 00 A4 04 00 0F", "[2] 00 A4 00 00 02", "[2] 00 B0 00 00 06",
          "[2] 00 A4 00 00 02"};
}

// The person read of the standard card; with `pinVerified` the card asks for
// its PIN and the library verifies it after reading its state.
inline std::vector<std::string> PersonRead(bool pinVerified) {
  std::vector<std::string> trace = {
      "[1] 00 A4 04 00 0F", "[1] 00 B2 01 28 12",  // the environment
      "[1] 00 B2 01 28 12", "[1] 00 B2 03 28 06",  // identification, version
      "[2] 00 A4 04 00 0F", "[2] 00 A4 00 00 02", "[2] 00 84 00 00 08", "[2] 00 84 00 00 08",
      "[1] 00 88 00 00 11", "[2] BF DE 67 08 28", "[2] 80 FA 00 00 10",  // legality
      "[1] 00 20 00 00 00",                                              // PIN status
      "[1] 00 B2 07 28 0E", "[1] 00 B2 08 30 14", "[1] 00 B2 09 30 20", "[1] 00 B2 4E 30 16",
      "[1] 00 B2 0A 30 03", "[1] 00 B2 0B 30 03", "[1] 00 B2 0D 30 06",
      "[1] 00 A4 00 00 02", "[1] 00 B0 8C 00 36", "[1] 00 B0 8C 9E 04", "[1] 00 B0 8E 00 22",
      "[1] 00 B2 A8 90 06", "[1] 00 B2 A9 90 0A", "[1] 00 B2 A4 68 03",
      "[1] 00 84 00 00 08", "[1] 00 84 00 00 08", "[2] BF DE 28 83 18", "[2] 80 FA 00 00 10",
      "[1] 00 82 00 87 10"};  // external authentication with the mode keys
  if (pinVerified) trace.insert(trace.begin() + 12, "[1] 00 20 00 00 03");
  return trace;
}

// The first-diagnosis hospital and date, read after the person.
inline std::vector<std::string> FirstDiagnosisRead() { return {"[1] 00 B0 93 68 0C"}; }

}  // namespace chip::golden
