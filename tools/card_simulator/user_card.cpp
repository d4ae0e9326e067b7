#include "tools/card_simulator/user_card.h"

#include <algorithm>

namespace sim {
namespace {
const Bytes kUserDfName = {0x73, 0x78, 0x31, 0x2E, 0x73, 0x68, 0x2E, 0xC9,
                           0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};

Reply Status(uint16_t sw) { return Reply{{}, sw}; }
Reply Data(Bytes data) { return Reply{std::move(data), 0x9000}; }

}  // namespace

std::vector<WriteRule> StandardWriteRules() {
  const std::vector<uint8_t> trade = {0x85, 0x86, 0x87};
  return {{Df::Mf, -1, -1, {0x04}},      {Df::Df0A, 0x13, -1, {0x84}},
          {Df::Df0A, 0x0C, -1, trade},   {Df::Df0A, 0x0D, -1, trade},
          {Df::Df0A, 0x0F, -1, trade},   {Df::Df0A, 0x10, -1, trade},
          {Df::Df0A, 0x0E, -1, {}},      {Df::Df0A, 0x11, -1, {}},
          {Df::Df0A, 0x12, -1, {}}};
}

bool ParseCommand(const Bytes& apdu, Command& c) {
  if (apdu.size() < 4) return false;
  c = Command{};
  c.cla = apdu[0];
  c.ins = apdu[1];
  c.p1 = apdu[2];
  c.p2 = apdu[3];
  if (apdu.size() == 4) return true;
  c.p3 = apdu[4];
  if (apdu.size() == 5) return true;
  const size_t lc = c.p3;
  if (apdu.size() != 5 + lc && apdu.size() != 6 + lc) return false;
  c.data.assign(apdu.begin() + 5, apdu.begin() + 5 + static_cast<long>(lc));
  c.hasData = true;
  return true;
}

UserCard::UserCard(UserCardImage image, const KeyScheme& keys, uint32_t seed)
    : image_(std::move(image)), keys_(keys), random_(seed) {
  factor_.assign(image_.atr.end() - 8, image_.atr.end());
}

const SigningKey& UserCard::signingKey() {
  if (!signingKey_)
    signingKey_ = image_.signingKeyPem.empty() ? std::make_unique<SigningKey>()
                                               : std::make_unique<SigningKey>(image_.signingKeyPem);
  return *signingKey_;
}

Bytes UserCard::Reset() {
  df_ = Df::Mf;
  authKey_ = 0;
  pinVerified_ = false;
  challenges_.clear();
  return image_.atr;
}

Bytes UserCard::Fci() const {
  Bytes fci = {0x6F, 0x00, 0x84, 0x0F};
  fci.reserve(64);  // the whole FCI at once
  fci.insert(fci.end(), kUserDfName.begin(), kUserDfName.end());
  if (image_.fciVersionTag) {
    const Bytes tail = {0xA5, 0x09, 0x88, 0x01, 0x01, 0x9F, 0x0C, 0x04,
                        0x86, 0x02, image_.fciVersion, 0x00};
    fci.insert(fci.end(), tail.begin(), tail.end());
  }
  fci[1] = static_cast<uint8_t>(fci.size() - 2);
  return fci;
}

Bytes UserCard::Own(Bytes key) const {
  if (image_.counterfeit) key[0] ^= 0x5A;
  return key;
}

CardFile* UserCard::Find(uint8_t sfi) {
  auto it = image_.files.find({df_, sfi});
  return it == image_.files.end() ? nullptr : &it->second;
}

bool UserCard::MayWrite(uint8_t sfi, bool record, uint8_t recordId) const {
  for (const WriteRule& rule : image_.writeRules) {
    if (rule.df != df_ || (rule.sfi >= 0 && rule.sfi != sfi)) continue;
    if (rule.record >= 0 && (!record || rule.record != recordId)) continue;
    return rule.keys.empty() ||
           std::find(rule.keys.begin(), rule.keys.end(), authKey_) != rule.keys.end();
  }
  return true;
}

Reply UserCard::Process(const Command& c) {
  switch (c.ins) {
    case 0xA4: return Select(c);
    case 0xB0: return ReadBinary(c);
    case 0xD6: return UpdateBinary(c);
    case 0xB2: return ReadRecord(c);
    case 0xDC: return UpdateRecord(c);
    case 0x84: return GetChallenge(c);
    case 0x24: return Unblock(c);
    case 0x88: return InternalAuthenticate(c);
    case 0x82: return ExternalAuthenticate(c);
    case 0x20: return Verify(c);
    case 0x5E: return ChangePin(c);
    case 0x36: return Sign(c);
    case 0x48: return c.p1 == 0x93 ? Data(signingKey().Modulus()) : Status(0x6A86);
    default: return Status(0x6D00);
  }
}

Reply UserCard::Select(const Command& c) {
  Df target;
  if (c.p1 == 0x04) {
    if (c.data != kUserDfName || c.p2 != 0x00) return Status(0x6A82);
    target = Df::Mf;
  } else if (!c.hasData) {
    target = Df::Mf;
  } else if (c.data.size() == 2 && c.data[0] == 0x3F && c.data[1] == 0x00) {
    target = Df::Mf;
  } else if (c.data.size() == 2 && c.data[0] == 0xDF && c.data[1] == 0x0A) {
    target = Df::Df0A;
  } else {
    return Status(0x6A82);
  }
  if (target != df_) authKey_ = 0;
  df_ = target;
  if (c.p1 == 0x04) return Data(Fci());
  return Status(0x9000);
}

Reply UserCard::ReadBinary(const Command& c) {
  if (!(c.p1 & 0x80)) return Status(0x6986);
  CardFile* f = Find(c.p1 & 0x1F);
  if (!f || f->kind != CardFile::Binary) return Status(0x6A82);
  const size_t offset = c.p2, le = static_cast<size_t>(c.le());
  if (offset > f->data.size()) return Status(0x6B00);
  if (offset + le > f->data.size()) return Status(0x6700);
  return Data(Bytes(f->data.begin() + static_cast<long>(offset),
                    f->data.begin() + static_cast<long>(offset + le)));
}

Reply UserCard::UpdateBinary(const Command& c) {
  if (!(c.p1 & 0x80)) return Status(0x6986);
  const uint8_t sfi = c.p1 & 0x1F;
  CardFile* f = Find(sfi);
  if (!f || f->kind != CardFile::Binary) return Status(0x6A82);
  if (!c.hasData) return Status(0x6700);
  if (c.p2 + c.data.size() > f->data.size()) return Status(0x6B00);
  if (!MayWrite(sfi, false, 0)) return Status(0x6982);
  std::copy(c.data.begin(), c.data.end(), f->data.begin() + c.p2);
  return Status(0x9000);
}

Reply UserCard::ReadRecord(const Command& c) {
  CardFile* f = Find(c.p2 >> 3);
  if (!f || f->kind == CardFile::Binary) return Status(0x6A82);
  const int mode = c.p2 & 7;
  if (f->kind == CardFile::Records && mode == 0) {
    auto it = f->records.find(c.p1);
    if (it == f->records.end()) return Status(0x6A83);
    Bytes tlv = {c.p1, static_cast<uint8_t>(it->second.size())};
    tlv.insert(tlv.end(), it->second.begin(), it->second.end());
    if (tlv.size() > static_cast<size_t>(c.le())) tlv.resize(static_cast<size_t>(c.le()));
    return Data(tlv);
  }
  if (f->kind == CardFile::Cyclic && mode == 4) {
    if (c.p1 == 0 || c.p1 > f->cycle.size()) return Status(0x6A83);
    return Data(f->cycle[c.p1 - 1]);
  }
  return Status(0x6A86);
}

Reply UserCard::UpdateRecord(const Command& c) {
  const uint8_t sfi = c.p2 >> 3;
  CardFile* f = Find(sfi);
  if (!f || f->kind == CardFile::Binary) return Status(0x6A82);
  if (!c.hasData) return Status(0x6700);
  const int mode = c.p2 & 7;
  if (f->kind == CardFile::Records && mode == 0) {
    if (c.data.size() < 2 || c.data[0] != c.p1 || c.data[1] != c.data.size() - 2)
      return Status(0x6A80);
    if (!MayWrite(sfi, true, c.p1)) return Status(0x6982);
    f->records[c.p1] = Bytes(c.data.begin() + 2, c.data.end());
    return Status(0x9000);
  }
  if (f->kind == CardFile::Cyclic && mode == 3) {
    if (c.data.size() != f->recordSize) return Status(0x6700);
    if (!MayWrite(sfi, true, 0)) return Status(0x6982);
    f->cycle.push_front(c.data);
    while (f->cycle.size() > f->capacity) f->cycle.pop_back();
    return Status(0x9000);
  }
  return Status(0x6A86);
}

Reply UserCard::GetChallenge(const Command& c) {
  const int n = c.p3 == 0 ? 8 : c.p3;
  if (n != 4 && n != 8) return Status(0x6700);
  Bytes r(static_cast<size_t>(n));
  for (auto& b : r) b = static_cast<uint8_t>(random_());
  challenges_.push_back(r);
  while (challenges_.size() > 2) challenges_.pop_front();
  return Data(r);
}

Reply UserCard::InternalAuthenticate(const Command& c) {
  if (c.data.size() == 17 && c.data[16] == 0x01) {
    const Bytes a(c.data.begin(), c.data.begin() + 8), b(c.data.begin() + 8, c.data.begin() + 16);
    const Bytes ks = Sm4Encrypt(Own(keys_.LegalityKey(factor_.data())), Concat({a, Zeros(8)}));
    return Data(XorHalves(Sm4Encrypt(ks, Concat({b, Zeros(8)}))));
  }
  if (c.data.size() == 16) {
    auto ef05 = image_.files.find({Df::Mf, 5});
    if (ef05 == image_.files.end() || !ef05->second.records.count(0x01)) return Status(0x6A88);
    return Data(Sm4Encrypt(keys_.OnlineKey(ef05->second.records.at(0x01)), c.data));
  }
  return Status(0x6700);
}

Reply UserCard::ExternalAuthenticate(const Command& c) {
  if (c.data.size() != 16) return Status(0x6700);
  if (challenges_.size() < 2 || challenges_[0].size() != 8 || challenges_[1].size() != 8) {
    authKey_ = 0;
    return Status(0x6984);
  }
  const Bytes& first = challenges_[0];   // the second-last challenge
  const Bytes& last = challenges_[1];
  Bytes expected;
  if (c.p2 == 0x0A && image_.otherRegion) {
    const CardFile& ef05 = image_.files.at({Df::Mf, 5});
    expected = Sm4Encrypt(keys_.OnlineKey(ef05.records.at(0x01)), Concat({last, first}));
  } else {
    const auto key = keys_.ExternalKey(c.p2, factor_.data());
    if (!key) return Status(0x6A88);
    const Bytes ks = Sm4Encrypt(Own(*key), Concat({last, Zeros(8)}));
    expected = Concat({XorHalves(Sm4Encrypt(ks, Concat({first, Zeros(8)}))), first});
  }
  challenges_.clear();
  if (c.data != expected) {
    authKey_ = 0;
    return Status(0x6300);
  }
  authKey_ = c.p2;
  return Status(0x9000);
}

Reply UserCard::Verify(const Command& c) {
  if (!c.hasData || c.data.empty()) {
    if (pinBlocked_) return Status(0x6983);
    if (pinVerified_ || !image_.pinRequired) return Status(0x9000);
    return Status(static_cast<uint16_t>(0x63C0 | pinTries_));
  }
  if (pinBlocked_) return Status(0x6983);
  if (c.data == image_.pin) {
    pinVerified_ = true;
    pinTries_ = 3;
    return Status(0x9000);
  }
  pinVerified_ = false;
  if (--pinTries_ <= 0) {
    pinTries_ = 0;
    pinBlocked_ = true;
  }
  return Status(static_cast<uint16_t>(0x63C0 | pinTries_));
}

Reply UserCard::ChangePin(const Command& c) {
  if (pinBlocked_) return Status(0x6983);
  auto sep = std::find(c.data.begin(), c.data.end(), 0xFF);
  if (sep == c.data.end()) return Status(0x6A80);
  const Bytes oldPin(c.data.begin(), sep), newPin(sep + 1, c.data.end());
  if (oldPin != image_.pin) {
    if (--pinTries_ <= 0) {
      pinTries_ = 0;
      pinBlocked_ = true;
    }
    return Status(static_cast<uint16_t>(0x63C0 | pinTries_));
  }
  image_.pin = newPin;
  pinTries_ = 3;
  return Status(0x9000);
}

Reply UserCard::Unblock(const Command& c) {
  if (c.data.size() != 20) return Status(0x6700);
  if (authKey_ != 0x06) return Status(0x6982);
  if (challenges_.empty() || challenges_.back().size() != 8) return Status(0x6984);
  const Bytes r = challenges_.back();
  const Bytes ks = Sm4Encrypt(keys_.UnblockKey(factor_.data()), Concat({r, Zeros(8)}));
  const Bytes e(c.data.begin(), c.data.begin() + 16), mac(c.data.begin() + 16, c.data.end());
  Bytes message = {0x84, 0x24, 0x00, 0x01, 0x14};
  message.insert(message.end(), e.begin(), e.end());
  message.push_back(0x80);
  message.resize(32, 0x00);
  Bytes chain = Zeros(16);
  for (size_t i = 0; i < message.size(); i += 16) {
    for (size_t j = 0; j < 16; ++j) chain[j] ^= message[i + j];
    chain = Sm4Encrypt(ks, chain);
  }
  if (!std::equal(mac.begin(), mac.end(), chain.begin())) return Status(0x6988);
  const Bytes block = Sm4Decrypt(ks, e);
  const size_t length = block[0];
  if (length == 0 || length > 8 || block[1 + length] != 0x80) return Status(0x6A80);
  image_.pin.assign(block.begin() + 1, block.begin() + 1 + static_cast<long>(length));
  pinTries_ = 3;
  pinBlocked_ = false;
  return Status(0x9000);
}

Reply UserCard::Sign(const Command& c) {
  if (c.data.size() != 20) return Status(0x6700);
  if (image_.signNeedsPin && !pinVerified_) return Status(0x6982);
  return Data(signingKey().Sign(c.data));
}

}  // namespace sim
