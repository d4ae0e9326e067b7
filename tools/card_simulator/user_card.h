#pragma once
// A standard user card: the social-security MF with its record files, the
// medical application DF0A with its binary, record and cyclic files, the PIN,
// the external/internal authentication keys and the signing key.
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/card_simulator/key_scheme.h"
#include "tools/card_simulator/sim_card.h"

namespace sim {

enum class Df { Mf, Df0A };

struct CardFile {
  enum Kind { Binary, Records, Cyclic } kind = Binary;
  Bytes data;                       // Binary
  std::map<uint8_t, Bytes> records; // Records: value by identifier
  std::deque<Bytes> cycle;          // Cyclic: newest first
  size_t recordSize = 0;
  size_t capacity = 10;
};

// Who may write what: the first rule that matches a write decides, and a
// write no rule matches is free. `keys` are the card key ids of which one
// must have been authenticated since the last reset or DF change (empty:
// free).
struct WriteRule {
  Df df;
  int sfi = -1;     // -1: any file of the DF
  int record = -1;  // -1: any record (and the binary files)
  std::vector<uint8_t> keys;
};

// The standard card's rules: MF records need 04; DF0A file 0x13 needs 84;
// 0x0C, 0x0D, 0x0F and the outpatient trades (0x10) one of 85, 86, 87;
// 0x0E, 0x11 and 0x12 are free.
std::vector<WriteRule> StandardWriteRules();

struct UserCardImage {
  Bytes atr;                                          // 18 bytes; factor = last 8
  std::map<std::pair<Df, uint8_t>, CardFile> files;   // by DF and SFI
  Bytes pin;                                          // packed as VERIFY carries it
  bool pinRequired = true;
  bool fciVersionTag = false;  // FCI with 9F 0C ... 86 at bytes 24-29
  uint8_t fciVersion = 0x03;
  bool otherRegion = false;    // EXTERNAL AUTHENTICATE 0A and 16-byte INTERNAL AUTHENTICATE
                               // use the national key
  bool signNeedsPin = false;
  bool counterfeit = false;    // its keys do not come from the PSAM's masters
  std::string signingKeyPem;   // RSA-1024 private key; empty: one made for the process
  std::vector<WriteRule> writeRules = StandardWriteRules();
};

class UserCard : public SimCard {
 public:
  UserCard(UserCardImage image, const KeyScheme& keys, uint32_t seed);
  Bytes Reset() override;
  Reply Process(const Command& c) override;

  UserCardImage& image() { return image_; }
  const Bytes& Factor() const { return factor_; }
  uint8_t authKey() const { return authKey_; }
  int pinTries() const { return pinTries_; }
  const SigningKey& signingKey();

 private:
  Reply Select(const Command& c);
  Reply ReadBinary(const Command& c);
  Reply UpdateBinary(const Command& c);
  Reply ReadRecord(const Command& c);
  Reply UpdateRecord(const Command& c);
  Reply GetChallenge(const Command& c);
  Reply InternalAuthenticate(const Command& c);
  Reply ExternalAuthenticate(const Command& c);
  Reply Verify(const Command& c);
  Reply ChangePin(const Command& c);
  Reply Unblock(const Command& c);
  Reply Sign(const Command& c);
  CardFile* Find(uint8_t sfi);
  bool MayWrite(uint8_t sfi, bool record, uint8_t recordId) const;
  Bytes Fci() const;
  // A counterfeit card's keys differ from the genuine ones.
  Bytes Own(Bytes key) const;

  UserCardImage image_;
  const KeyScheme& keys_;
  Bytes factor_;
  Df df_ = Df::Mf;
  uint8_t authKey_ = 0;
  bool pinVerified_ = false;
  int pinTries_ = 3;
  bool pinBlocked_ = false;
  std::deque<Bytes> challenges_;  // last two, newest last
  std::mt19937 random_;
  std::unique_ptr<SigningKey> signingKey_;
};

}  // namespace sim
