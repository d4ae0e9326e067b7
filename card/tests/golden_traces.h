#pragma once
// The card library's exchanges for its main reads, as slot and command
// header ("[1] 00 B2 01 28 12"): slot 1 the user card, slot 2 the PSAM. The
// card tests hold the library to them, and the road tests hold a whole sale
// to their sum, so a redundant round trip shows in both.
#include <cstdio>
#include <initializer_list>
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

// ---- the issuing, hospital and approval desks ----

namespace detail {
using Trace = std::vector<std::string>;
inline Trace Join(std::initializer_list<Trace> parts) {
  Trace out;
  for (const Trace& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline std::string Hex(int b) {
  char s[4];
  std::snprintf(s, sizeof s, "%02X", b & 0xFF);
  return s;
}
// The social-security environment selected by name; the FCI without a
// version makes the library read the identification code.
inline Trace Environment() { return {"[1] 00 A4 04 00 0F", "[1] 00 B2 01 28 12"}; }
// The card legality check through the old-generation PSAM application.
inline Trace Legality() {
  return {"[2] 00 A4 04 00 0F", "[2] 00 A4 00 00 02", "[2] 00 84 00 00 08", "[2] 00 84 00 00 08",
          "[1] 00 88 00 00 11", "[2] BF DE 67 08 28", "[2] 80 FA 00 00 10"};
}
// The signing library asks whether the PIN is verified (a card without one).
inline Trace PinStatus() { return {"[1] 00 20 00 00 00"}; }
// External authentication of the user card: PSAM key version, card key id.
inline Trace Authenticate(int version, int key) {
  return {"[1] 00 84 00 00 08", "[1] 00 84 00 00 08", "[2] BF DE 28 " + Hex(version) + " 18",
          "[2] 80 FA 00 00 10", "[1] 00 82 00 " + Hex(key) + " 10"};
}
}  // namespace detail

// The medical application's authentication with the trade keys of mode 2,
// on a card the person read left powered.
inline std::vector<std::string> MedicareAuth() { return detail::Authenticate(0x82, 0x86); }

inline std::vector<std::string> ReadBasicInfo() {
  using namespace detail;
  return Join({Environment(), Legality(), PinStatus(),
               {"[1] 00 B2 01 28 12", "[1] 00 B2 07 28 0E", "[1] 00 B2 08 30 14",
                "[1] 00 B2 09 30 20", "[1] 00 B2 0A 30 03", "[1] 00 B2 0D 30 06",
                "[1] 00 A4 00 00 02", "[1] 00 B0 8C 00 32"}});
}
inline std::vector<std::string> UpdateCardSerial() {
  using namespace detail;
  return Join({Environment(), Legality(), PinStatus(), Authenticate(0x12, 0x04),
               {"[1] 00 DC 07 28 0E"}});
}
inline std::vector<std::string> WriteBasicInfo() {
  using namespace detail;
  return Join({Environment(), Legality(), PinStatus(), Environment(), Authenticate(0x12, 0x04),
               {"[1] 00 DC 08 30 14", "[1] 00 DC 09 30 20", "[1] 00 DC 0A 30 03",
                "[1] 00 DC 0D 30 06"}});
}
inline std::vector<std::string> WriteCardPersonInfo() {
  using namespace detail;
  return Join({Environment(), Authenticate(0x12, 0x04),
               {"[1] 00 DC 09 30 20", "[1] 00 DC 0A 30 03", "[1] 00 DC 0D 30 06",
                "[1] 00 DC 0B 30 03", "[1] 00 DC 08 30 14", "[1] 00 A4 00 00 02"},
               Authenticate(0x52, 0x85), {"[1] 00 D6 8C 00 32"}, Authenticate(0x54, 0x87),
               {"[1] 00 D6 8E 00 22"}});
}

inline std::vector<std::string> ReadReferral() { return {"[1] 00 B0 8E 00 22"}; }
inline std::vector<std::string> WriteReferral() { return {"[1] 00 D6 8E 00 0C"}; }
inline std::vector<std::string> WriteInHospital() { return {"[1] 00 D6 8E 0C 16"}; }
inline std::vector<std::string> WriteCardStatus() { return {"[1] 00 DC A4 68 03"}; }
// The first write refused, the operator puts the same card back.
inline std::vector<std::string> WriteCardStatusAfterReinsert() {
  using namespace detail;
  return Join({{"[1] 00 DC A4 68 03"}, Environment(), Legality(), {"[1] 00 A4 00 00 02"},
               Authenticate(0x82, 0x86), {"[1] 00 B0 8C 00 0C", "[1] 00 DC A4 68 03"}});
}
inline std::vector<std::string> CreateFile() {
  using namespace detail;
  return Join({{"[1] 00 A4 00 00 02"}, Authenticate(0x05, 0x85)});
}

inline std::vector<std::string> ReadPublicInfo() { return {"[1] 00 B0 8C 00 32"}; }
inline std::vector<std::string> WritePublicInfo() { return {"[1] 00 D6 8C 00 32"}; }
// A field update on a card whose trade keys of mode 2 are authenticated.
inline std::vector<std::string> FieldUpdate(int offset, int length) {
  return {"[1] 00 D6 8C " + detail::Hex(offset) + " " + detail::Hex(length)};
}
// A field update the card refuses until the trade keys of mode 2 are authenticated.
inline std::vector<std::string> FieldUpdateAfterAuthentication(int offset, int length) {
  using namespace detail;
  const auto write = FieldUpdate(offset, length);
  return Join({write, Authenticate(0x82, 0x86), write});
}
// The person types read and written back; on a card whose trade keys are not
// authenticated the write is refused, the keys authenticated and the write
// made again.
inline std::vector<std::string> UpdatePersonType(bool authenticated = false) {
  using namespace detail;
  const Trace read = {"[1] 00 B0 8C 1E 0C"}, write = FieldUpdate(0x1E, 0x0C);
  if (authenticated) return Join({read, write});
  return Join({read, write, Authenticate(0x82, 0x86), write});
}
inline std::vector<std::string> UpdateArchiveBirthDate() { return FieldUpdate(0x32, 0x04); }
inline std::vector<std::string> UpdateCivilServantData() { return FieldUpdate(0x9E, 0x04); }
inline std::vector<std::string> ClearPersonTypes() { return FieldUpdate(0x1E, 0x0C); }
// The archive birth date, the civil-servant data, the person types cleared.
inline std::vector<std::string> SmallPublicWrites() {
  return detail::Join({UpdateArchiveBirthDate(), UpdateCivilServantData(), ClearPersonTypes()});
}
inline std::vector<std::string> UpdateNation() {
  using namespace detail;
  return Join({Environment(), Legality(), PinStatus(), Environment(), Authenticate(0x12, 0x04),
               {"[1] 00 DC 0B 30 03"}});
}
inline std::vector<std::string> UpdateApplicationFlag() {
  using namespace detail;
  return Join({{"[1] 00 A4 00 00 02"}, Authenticate(0x80, 0x84), {"[1] 00 D6 93 00 16"},
               Authenticate(0x82, 0x86)});
}

inline std::vector<std::string> ReadInHospTreatment() {
  return {"[1] 00 B2 A0 68 80", "[1] 00 B2 A1 68 14", "[1] 00 B2 A2 68 12", "[1] 00 B2 A3 68 16"};
}
inline std::vector<std::string> WriteInHospTreatment() {
  return {"[1] 00 B2 A0 68 80", "[1] 00 DC A0 68 80", "[1] 00 DC A1 68 14", "[1] 00 DC A2 68 12",
          "[1] 00 DC A3 68 16"};
}

inline std::vector<std::string> ReadTransplants() { return {"[1] 00 B2 A5 90 4A"}; }
// The probe of the outpatient file answers: written at once.
inline std::vector<std::string> WriteTransplants() {
  return {"[1] 00 B0 8F 00 2E", "[1] 00 DC A5 90 4A"};
}
// The probe fails: the manual number of the card put in is compared first.
inline std::vector<std::string> WriteTransplantsAfterPrompt() {
  return {"[1] 00 B0 8F 00 2E", "[1] 00 B0 8C 00 0C", "[1] 00 DC A5 90 4A"};
}
inline std::vector<std::string> ReadSpecs() { return {"[1] 00 B2 A6 90 E2"}; }
inline std::vector<std::string> WriteSpecs() { return {"[1] 00 B0 8C 00 0C", "[1] 00 DC A6 90 E2"}; }
inline std::vector<std::string> WriteQuotaStartDate() { return {"[1] 00 DC A8 90 06"}; }
inline std::vector<std::string> WriteSpecialHospital() { return {"[1] 00 DC A9 90 0A"}; }
inline std::vector<std::string> WriteQuotaDateAndSpecialHospital() {
  return detail::Join({WriteQuotaStartDate(), WriteSpecialHospital()});
}
inline std::vector<std::string> ReadExamination() {
  return {"[1] 00 B2 A5 90 4A", "[1] 00 B2 A6 90 E2", "[1] 00 B2 A8 90 06", "[1] 00 B2 A9 90 0A"};
}
inline std::vector<std::string> WriteExamination() {
  return {"[1] 00 B0 8F 00 2E", "[1] 00 DC A5 90 4A", "[1] 00 DC A6 90 E2", "[1] 00 DC A8 90 06",
          "[1] 00 DC A9 90 0A"};
}

}  // namespace chip::golden
