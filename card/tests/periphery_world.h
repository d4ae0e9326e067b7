#pragma once
// The card library's terminal over the simulator as the device opening and
// the person read leave it, with a private registry, Windows root and
// dialog script, for the exports of the issuing, hospital and approval
// desks.
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "card/card_exception.h"
#include "card/library_state.h"
#include "card/tests/golden_traces.h"
#include "card/tests/user_card_steps.h"
#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"
#include "tools/card_simulator/sim_reader.h"

namespace chip::testing {

using Bytes = std::vector<unsigned char>;
using sim::Df;

// The simulator's reader with an adapter failure that a test may put in the
// place of the next user-card commands (-8: the reader lost the line).
class FaultyReader : public sim::SimReader {
 public:
  explicit FaultyReader(sim::CardSimulator& s) : SimReader(s) {}
  int ApduCommand(int handle, int slot, const unsigned char* command, int length,
                  unsigned char* response, int* responseLength) override {
    if (slot == 1 && failures > 0) {
      --failures;
      return failure;
    }
    return SimReader::ApduCommand(handle, slot, command, length, response, responseLength);
  }
  int failure = -8;
  int failures = 0;
};

inline sim::UserCardImage CardWithoutPin() {
  sim::UserCardImage card = sim::StandardUserCard();
  card.pinRequired = false;
  return card;
}

class PeripheryTest : public ::testing::Test {
 public:  // the tables' set-up steps reach the simulator
  PeripheryTest()
      : script_("TUVAK_DIALOG_SCRIPT", (world.dir() / "dialogs.txt").string()),
        transcript_("TUVAK_DIALOG_TRANSCRIPT", (world.dir() / "transcript.txt").string()) {
    Script("");
  }
  void SetUp() override { LoadCardLibrary(); }
  void TearDown() override { UnloadCardLibrary(); }

  // Device opened in `mode` with an old-generation PSAM, `card` in slot 1
  // (not yet reset).
  void Open(sim::UserCardImage card = CardWithoutPin(), int mode = 2) {
    simulator = std::make_unique<sim::CardSimulator>(std::move(card));
    auto r = std::make_unique<FaultyReader>(*simulator);
    reader = r.get();
    CardTerminal& t = Terminal();
    t.AdoptReader(std::move(r));
    t.readerHandle = 1;
    t.deviceMode = mode;
    t.modeKeyVersion = mode == 1 ? 0x83 : 0x82;
    t.modeKeyId = mode == 1 ? 0x87 : 0x86;
    t.currentSlot = 2;
    unsigned char buf[256];
    int n = 64;
    ASSERT_EQ(0, t.ResetCard(buf, &n));
    const unsigned char sx2[15] = {0x73, 0x78, 0x32, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                                   0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
    n = sizeof buf;
    ASSERT_EQ(0, t.SelectFile(3, sx2, 15, buf, &n));
    simulator->ClearRecording();
  }

  // What the person read leaves: the card reset, its factor kept, the
  // medical application selected and, with `authenticated`, the mode keys
  // authenticated (an old PSAM) or not (a new one).
  void ReadPerson(bool authenticated = true) {
    ASSERT_NO_FATAL_FAILURE(OpenMedicalApplication());
    CardTerminal& t = Terminal();
    if (authenticated) {
      ASSERT_EQ(0, t.AuthenticateUserCard(t.modeKeyVersion, t.modeKeyId, t.cardFactor));
    }
    simulator->ClearRecording();
  }

  void Script(const std::string& lines) {
    std::ofstream((world.dir() / "dialogs.txt").string(), std::ios::trunc) << lines;
  }
  std::string Transcript() const {
    std::ifstream in((world.dir() / "transcript.txt").string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  sim::CardFile& File(Df df, uint8_t sfi) { return simulator->card().image().files[{df, sfi}]; }
  Bytes& Binary(uint8_t sfi) { return File(Df::Df0A, sfi).data; }
  Bytes& Record(Df df, uint8_t sfi, uint8_t id) { return File(df, sfi).records[id]; }
  std::vector<std::string> Trace() const { return golden::Headers(*simulator); }

  using Files = std::map<std::pair<Df, uint8_t>, sim::CardFile>;
  Files Snapshot() { return simulator->card().image().files; }
  // The files (DF, SFI) whose content differs from `before`.
  std::set<std::pair<Df, uint8_t>> Changed(const Files& before) {
    std::set<std::pair<Df, uint8_t>> out;
    const Files now = Snapshot();
    for (const auto& [key, file] : now) {
      auto it = before.find(key);
      if (it == before.end() || it->second.data != file.data ||
          it->second.records != file.records || it->second.cycle != file.cycle)
        out.insert(key);
    }
    return out;
  }
  // Commands the user card received that change it.
  int Writes() const {
    int n = 0;
    for (const auto& e : simulator->recording())
      if (e.slot == 1 && e.command.size() > 1 && (e.command[1] == 0xD6 || e.command[1] == 0xDC))
        ++n;
    return n;
  }

  platform::testing::TempWorld world;
  std::unique_ptr<sim::CardSimulator> simulator;
  FaultyReader* reader = nullptr;
  std::string message;

 private:
  platform::testing::ScopedEnv script_;
  platform::testing::ScopedEnv transcript_;
};

inline bool Contains(const std::string& text, const char* utf8) {
  return text.find(platform::Utf8ToAnsi(utf8)) != std::string::npos;
}

// "---(错误函数号：<function> 错误号：0x<error>)" as the library appends it.
inline std::string Suffix(int function, int error) {
  std::string s;
  AppendErrorSuffix(&s, function, error);
  return s;
}

// A refusal a table row expects: the result, the text and the suffix.
struct Refusal {
  int result;
  const char* text;  // UTF-8; nullptr: not checked
  int function;
  int error;
};

inline void ExpectRefusal(const Refusal& r, int result, const std::string& message) {
  EXPECT_EQ(r.result, result) << message;
  if (r.text) {
    EXPECT_TRUE(Contains(message, r.text)) << message;
  }
  const std::string suffix = Suffix(r.function, r.error);
  EXPECT_EQ(suffix, message.size() >= suffix.size()
                        ? message.substr(message.size() - suffix.size())
                        : message);
}

// Values of the standard card and the tests.
constexpr double kDate20240301 = 45352;  // 2024-03-01
constexpr double kDate20200101 = 43831;  // 2020-01-01
constexpr double kDate20100101 = 40179;  // 2010-01-01

// The person and in-hospital record the issuing desk writes in the tests.
inline CardPersonInfo IssuedPerson() {
  CardPersonInfo p;
  p.personname = platform::Utf8ToAnsi(u8"王五");
  p.sex = 2;
  p.birthday = kDate20100101;
  p.ic_no = "370100000055";
  p.medical_id_no = "370102201001015555";
  p.persontype = 31;
  p.referencedate = kDate20240301;
  p.fundtype = 33;
  p.isyt = 1;
  p.jclevel = 2;
  p.sarsflag = 0;
  p.cardcategory = 5;
  p.fromhosp = "H0000007";
  p.fromhospdate = kDate20200101;
  p.hospflag = 1;
  p.nation = 3;
  return p;
}

inline CardInHospRecord IssuedInHosp() {
  CardInHospRecord h;
  h.hospitalCode = "H0000008";
  h.firstCode = 4;
  h.firstDate = kDate20240301;
  h.secondCode = 5;
  h.dateTime = kDate20240301 + 0.25;
  return h;
}

// A public-information block the tests write whole.
inline SocialSecurityInfo WrittenSocialSecurityInfo() {
  SocialSecurityInfo info;
  info.manualNo = "370100000009";
  info.socialSecurityNo = "37010219900101123X";
  info.personType1 = 21;
  info.personType1Date = kDate20200101;
  info.personType2 = 31;
  info.personType2Date = kDate20240301;
  info.fundType = 33;
  info.ytFlag = 1;
  info.jcFlag = 2;
  info.sarsFlag = 3;
  info.relation = 123;
  return info;
}

// Entries of the approval records.
inline TransplantInfo Transplant(const char* code, double date) {
  TransplantInfo t;
  t.hospitalCode = code;
  t.date = date;
  return t;
}

inline SpecInfo Spec(const char* text, double from, double to) {
  SpecInfo s;
  s.text = text;
  s.number2 = from;
  s.number3 = to;
  return s;
}

inline sim::UserCardImage CardWithManualNo(const std::string& manualNo) {
  sim::UserCardImage card = CardWithoutPin();
  auto& person = card.files[{Df::Df0A, 0x0C}].data;
  std::copy(manualNo.begin(), manualNo.end(), person.begin());
  return card;
}

}  // namespace chip::testing
