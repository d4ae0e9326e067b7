/*
 * Builds a simulator from JSON settings laid over defaults. The standard card and a default PSAM
 * image are the starting point, and only settings named in the file replace their values. Both
 * images are completed before the simulator is constructed, because they are moved into it;
 * presence and GET RESPONSE mode belong to the simulator and are set afterwards. Hex values pass
 * through FromHex, which throws on a bad digit or an odd length.
 */
#include "tools/card_simulator/sim_config.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("bad hex digit");
}

// "MF/05/03" or "DF0A/13": the DF, the SFI and an optional record id.
void ParseFilePath(const std::string& path, Df& df, uint8_t& sfi, int& record) {
  const size_t a = path.find('/');
  if (a == std::string::npos) throw std::runtime_error("bad file path " + path);
  const std::string dfName = path.substr(0, a);
  df = dfName == "MF" ? Df::Mf : dfName == "DF0A" ? Df::Df0A : throw std::runtime_error(path);
  const size_t b = path.find('/', a + 1);
  // Without a second slash b is npos, the count becomes huge and substr takes the rest: "DF0A/13"
  // gives SFI 0x13 and record -1. "MF/05/03" has slashes at 2 and 5, so it gives SFI 5 and record
  // 3.
  sfi = static_cast<uint8_t>(std::stoi(path.substr(a + 1, b - a - 1), nullptr, 16));
  record = b == std::string::npos ? -1 : std::stoi(path.substr(b + 1), nullptr, 16);
}

Bytes PackedPin(const std::string& digits) {
  std::string d = digits;
  // Two digits go into a byte and F fills an odd count: "12345" becomes 12 34 5F.
  if (d.size() % 2) d += 'F';
  return FromHex(d);
}
}  // namespace

Bytes FromHex(const std::string& hex) {
  Bytes out;
  std::string h;
  // Spaces go before the length check, so "3B 6E" and "3B6E" give the same two bytes.
  for (char c : hex)
    if (c != ' ') h += c;
  if (h.size() % 2) throw std::runtime_error("odd hex length");
  for (size_t i = 0; i < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(HexDigit(h[i]) * 16 + HexDigit(h[i + 1])));
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::unique_ptr<CardSimulator> SimulatorFromConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors)) throw std::runtime_error(errors);

  UserCardImage card = StandardUserCard();
  PsamImage psam;
  // A missing "card" object reads as null, which has no members, so the card defaults stay.
  const Json::Value& c = root["card"];
  if (c.isMember("pin")) card.pin = PackedPin(c["pin"].asString());
  if (c.isMember("pin_required")) card.pinRequired = c["pin_required"].asBool();
  if (c.isMember("fci_version_tag")) card.fciVersionTag = c["fci_version_tag"].asBool();
  if (c.isMember("fci_version")) card.fciVersion = FromHex(c["fci_version"].asString()).at(0);
  if (c.isMember("other_region")) card.otherRegion = c["other_region"].asBool();
  if (c.isMember("atr")) card.atr = FromHex(c["atr"].asString());
  // Checked whether or not the file sets an ATR, so a short one never reaches the simulator.
  if (card.atr.size() < 8) throw std::runtime_error("ATR too short");
  if (c.isMember("signing_key")) {
    const std::string keyPath = c["signing_key"].asString();
    std::ifstream keyFile(keyPath);
    if (!keyFile) throw std::runtime_error("cannot read " + keyPath);
    std::ostringstream pem;
    pem << keyFile.rdbuf();
    card.signingKeyPem = pem.str();
    SigningKey check(card.signingKeyPem);  // a bad key is told now, not at the first signature
  }
  for (const std::string& key : c["records"].getMemberNames()) {
    Df df;
    uint8_t sfi;
    int record;
    ParseFilePath(key, df, sfi, record);
    // ParseFilePath reports an absent record id as -1, which the cast below would turn into record
    // 0xFF.
    if (record < 0) throw std::runtime_error("record id missing in " + key);
    // Finds the standard card's file or creates an empty one. Records are merged by id: setting
    // "MF/05/03" leaves the other records of that file in place.
    CardFile& f = card.files[{df, sfi}];
    f.kind = CardFile::Records;
    f.records[static_cast<uint8_t>(record)] = FromHex(c["records"][key].asString());
  }
  for (const std::string& key : c["binaries"].getMemberNames()) {
    Df df;
    uint8_t sfi;
    int record;
    ParseFilePath(key, df, sfi, record);
    CardFile& f = card.files[{df, sfi}];
    f.kind = CardFile::Binary;
    // Unlike records, a binary is replaced as a whole, so the setting must hold the full file
    // contents.
    f.data = FromHex(c["binaries"][key].asString());
  }
  const Json::Value& p = root["psam"];
  if (p.isMember("new_generation")) psam.newGeneration = p["new_generation"].asBool();
  if (p.isMember("terminal_number")) psam.terminalNumber = FromHex(p["terminal_number"].asString());

  auto simulator = std::make_unique<CardSimulator>(std::move(card), std::move(psam));
  // c and p point into root, not into the moved images, so they can still be read here.
  if (c.isMember("present")) simulator->SetPresent(1, c["present"].asBool());
  if (p.isMember("present")) simulator->SetPresent(2, p["present"].asBool());
  simulator->SetGetResponseMode(root.get("get_response_mode", false).asBool());
  return simulator;
}

std::unique_ptr<CardSimulator> SimulatorFromEnvironment() {
  const char* path = getenv("TUVAK_SIM_CONFIG");
  // A variable that is set but empty counts as unset.
  if (path && *path) return SimulatorFromConfig(path);
  return std::make_unique<CardSimulator>();
}

}  // namespace sim
