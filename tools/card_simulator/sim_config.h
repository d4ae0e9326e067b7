#pragma once
// A simulator set up from a JSON file, for the stand-ins that run it outside
// a test (the reader kit, later the PC/SC bridge). TUVAK_SIM_CONFIG names the
// file; without it the standard card and an old-generation PSAM are used.
//
//   {
//     "psam":  { "new_generation": true, "terminal_number": "123456789012", "present": true },
//     "card":  { "present": true, "pin": "123456", "pin_required": true,
//                "signing_key": "PEM file of an RSA-1024 private key",
//                "fci_version_tag": false, "fci_version": "03", "other_region": false,
//                "atr": "3B6E...",
//                "records":  { "MF/05/03": "332E3030", "DF0A/0D/A4": "01" },
//                "binaries": { "DF0A/13": "hex of the whole file" } },
//     "get_response_mode": false
//   }
#include <memory>
#include <string>

#include "tools/card_simulator/card_simulator.h"

namespace sim {

// Throws std::runtime_error when the file cannot be read or is malformed.
std::unique_ptr<CardSimulator> SimulatorFromConfig(const std::string& path);
std::unique_ptr<CardSimulator> SimulatorFromEnvironment();

Bytes FromHex(const std::string& hex);
// Upper-case hex digits, two per byte, no spaces.
std::string ToHex(const Bytes& bytes);

}  // namespace sim
