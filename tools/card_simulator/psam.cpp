/*
 * Answers PSAM commands by INS: file selection, reading the terminal number, random numbers, and a
 * cipher service in two steps. InitForCrypt has to succeed first, as it leaves in session_ the key
 * that Crypt enciphers or computes a MAC with. Reset drops the session key and the file selection
 * but does not reseed the generator, so the random sequence runs on across resets.
 */
#include "tools/card_simulator/psam.h"

namespace sim {
namespace {
Bytes DfName(char generation) {
  return {0x73, 0x78, static_cast<uint8_t>(generation), 0x2E, 0x73, 0x68, 0x2E, 0xC9,
          0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
}
Reply Status(uint16_t sw) { return Reply{{}, sw}; }
}  // namespace

Psam::Psam(PsamImage image, const KeyScheme& keys, uint32_t seed)
    : image_(std::move(image)), keys_(keys), random_(seed) {}

Bytes Psam::Reset() {
  terminalFileSelected_ = false;
  session_.clear();
  return image_.atr;
}

Reply Psam::Process(const Command& c) {
  switch (c.ins) {
    case 0xA4: return Select(c);
    case 0xB0: {
      if (!terminalFileSelected_) return Status(0x6986);
      const Bytes& t = image_.terminalNumber;
      const size_t offset = c.p2, le = static_cast<size_t>(c.le());
      // With a 6-byte number, offset 2 and Le 4 fit, while Le 5 gives 6700. P3 = 0 means 256 bytes
      // and is refused too.
      if (offset + le > t.size()) return Status(0x6700);
      return Reply{Bytes(t.begin() + static_cast<long>(offset),
                         t.begin() + static_cast<long>(offset + le)), 0x9000};
    }
    case 0x84: {
      Bytes r(8);
      for (auto& b : r) b = static_cast<uint8_t>(random_());
      return Reply{r, 0x9000};
    }
    case 0xDE: return InitForCrypt(c);
    case 0xFA: return Crypt(c);
    default: return Status(0x6D00);
  }
}

Reply Psam::Select(const Command& c) {
  if (c.p1 == 0x04) {
    if (c.data == DfName('3')) return Status(image_.newGeneration ? 0x9000 : 0x6A82);
    if (c.data == DfName('2')) return Status(0x9000);
    return Status(0x6A82);
  }
  if (c.data.size() != 2) return Status(0x6A82);
  if (c.data[0] == 0x00 && c.data[1] == 0x16) {
    terminalFileSelected_ = true;
    return Status(0x9000);
  }
  if ((c.data[0] == 0xDF && c.data[1] == 0x01) || (c.data[0] == 0x3F && c.data[1] == 0x00))
    return Status(0x9000);
  return Status(0x6A82);
}

Reply Psam::InitForCrypt(const Command& c) {
  // Factors of 8 bytes each, then the 16-byte value the session key enciphers.
  if (c.data.size() < 24 || (c.data.size() - 16) % 8) return Status(0x6700);
  auto key = keys_.Master(c.p1, c.p2);
  if (!key) {
    // An unknown key also ends the earlier session, so a following Crypt gets 6985 instead of
    // working under the old key.
    session_.clear();
    return Status(0x6A88);
  }
  const size_t factors = (c.data.size() - 16) / 8;
  Bytes k = *key;
  // The factors f, c1, c2 under usage 67, version 08 lead to the same key as
  // KeyScheme::LegalityKey.
  for (size_t i = 0; i < factors; ++i) k = Diversify(k, c.data.data() + 8 * i);
  session_ = Sm4Encrypt(k, Bytes(c.data.end() - 16, c.data.end()));
  return Status(0x9000);
}

Reply Psam::Crypt(const Command& c) {
  if (session_.empty()) return Status(0x6985);
  if (c.data.empty() || c.data.size() % 16) return Status(0x6700);
  if (c.p1 == 0x00) return Reply{Sm4Encrypt(session_, c.data), 0x9000};
  if (c.p1 == 0x05) {
    if (c.data.size() < 32) return Status(0x6700);
    // The first block is the initial value and the rest is the message: 48 bytes make two rounds
    // of XOR and encipher. The MAC is the first 4 bytes of the last result.
    Bytes chain(c.data.begin(), c.data.begin() + 16);
    for (size_t i = 16; i < c.data.size(); i += 16) {
      for (size_t j = 0; j < 16; ++j) chain[j] ^= c.data[i + j];
      chain = Sm4Encrypt(session_, chain);
    }
    return Reply{Bytes(chain.begin(), chain.begin() + 4), 0x9000};
  }
  return Status(0x6A86);
}

}  // namespace sim
