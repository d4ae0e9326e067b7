#pragma once
// The terminal's side of the simulator tests: sends commands and performs the
// authentication procedures the card library performs, through the PSAM.
#include <string>

#include <gtest/gtest.h>

#include "tools/card_simulator/card_simulator.h"
#include "tools/card_simulator/sim_config.h"

namespace sim::testing {

inline Bytes H(const std::string& hex) { return FromHex(hex); }

class Host {
 public:
  explicit Host(CardSimulator& s) : s_(s) {
    const Bytes atr = s_.Reset(1).value();
    factor_ = Bytes(atr.end() - 8, atr.end());
    s_.Reset(2);
  }
  Reply Send(int slot, const Bytes& apdu) {
    auto r = s_.Transmit(slot, apdu);
    EXPECT_TRUE(r.has_value());
    return r.value_or(Reply{{}, 0});
  }
  Reply Card(const std::string& hex) { return Send(1, H(hex)); }
  Reply Psam(const std::string& hex) { return Send(2, H(hex)); }
  Reply Card(const Bytes& b) { return Send(1, b); }
  Reply Psam(const Bytes& b) { return Send(2, b); }

  static Bytes Cmd(const std::string& header, const Bytes& data) {
    Bytes c = H(header);
    c.push_back(static_cast<uint8_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
  }

  // PSAM init-for-crypt, then crypt of one block; the answer.
  Bytes PsamSession(uint8_t usage, uint8_t version, const Bytes& factors, const Bytes& s,
                    const Bytes& block, uint16_t* sw = nullptr) {
    Reply init = Psam(Cmd("BFDE" + Hex(usage) + Hex(version), Concat({factors, s})));
    if (sw) *sw = init.sw;
    if (init.sw != 0x9000) return {};
    Reply crypt = Psam(Cmd("80FA0000", block));
    if (sw) *sw = crypt.sw;
    return crypt.data;
  }

  // User-card external authentication as the library does it.
  uint16_t Authenticate(uint8_t version, uint8_t keyId, bool v3 = false) {
    const Bytes a = Card("0084000008").data, b = Card("0084000008").data;
    const Bytes factors = v3 ? Concat({factor_, s_.keys().c1, s_.keys().c2}) : factor_;
    uint16_t sw = 0;
    const Bytes e = PsamSession(v3 ? 0x67 : 0x28, version, factors, Concat({b, Zeros(8)}),
                                Concat({a, Zeros(8)}), &sw);
    if (sw != 0x9000) return sw;
    return Card(Cmd("008200" + Hex(keyId), Concat({XorHalves(e), a}))).sw;
  }

  // The legality check: the card's answer equals the PSAM's.
  bool Legal(bool challengesFromCard = false) {
    const Bytes a = challengesFromCard ? Card("0084000008").data : Psam("0084000008").data;
    const Bytes b = challengesFromCard ? Card("0084000008").data : Psam("0084000008").data;
    const Reply card = Card(Cmd("00880000", Concat({a, b, Bytes{0x01}})));
    EXPECT_EQ(0x9000, card.sw);
    const Bytes e = PsamSession(0x67, 0x08, Concat({factor_, s_.keys().c1, s_.keys().c2}),
                                Concat({a, Zeros(8)}), Concat({b, Zeros(8)}));
    return !e.empty() && XorHalves(e) == card.data;
  }

  const Bytes& factor() const { return factor_; }
  static std::string Hex(uint8_t v) {
    static const char d[] = "0123456789ABCDEF";
    return {d[v >> 4], d[v & 15]};
  }

 private:
  CardSimulator& s_;
  Bytes factor_;
};

}  // namespace sim::testing
