// The standard home-region user card: one insured person with the records the
// main road reads (person data, outpatient treatment 2023/2024, first-
// diagnosis hospital) and empty trade files.
#include <cstring>
#include <string>

#include "tools/card_simulator/card_simulator.h"

namespace sim {
namespace {
Bytes Ascii(const std::string& s, size_t size) {
  Bytes b(s.begin(), s.end());
  b.resize(size, 0);
  return b;
}

// Decimal digits in BCD, left-aligned, 0xFF after them.
void PutInt(Bytes& b, size_t at, int value, size_t n) {
  std::string d = std::to_string(value);
  if (d.size() % 2) d.insert(d.begin(), '0');
  for (size_t i = 0; i < n; ++i) b[at + i] = 0xFF;
  for (size_t i = 0; i + 1 < d.size() && i / 2 < n; i += 2)
    b[at + i / 2] = static_cast<uint8_t>(((d[i] - '0') << 4) | (d[i + 1] - '0'));
}

// Cents in 2n BCD digits, right-aligned.
void PutAmount(Bytes& b, size_t at, long cents, size_t n) {
  for (size_t i = n; i-- > 0;) {
    const int lo = static_cast<int>(cents % 10);
    cents /= 10;
    const int hi = static_cast<int>(cents % 10);
    cents /= 10;
    b[at + i] = static_cast<uint8_t>((hi << 4) | lo);
  }
}

void PutBytes(Bytes& b, size_t at, const Bytes& v) { std::memcpy(b.data() + at, v.data(), v.size()); }

// One year of the new outpatient layout (41 bytes) or the old one (23).
void PutMzYear(Bytes& b, size_t at, int year, int count, long cents, bool newLayout) {
  PutInt(b, at, year, 2);
  PutInt(b, at + 2, count, 2);
  PutAmount(b, at + 4, cents, 6);
  PutAmount(b, at + 10, cents / 10, 6);
  PutAmount(b, at + 16, cents / 2, 6);
  PutInt(b, at + 22, count ? 1 : 0, 1);
  if (newLayout) {
    PutAmount(b, at + 23, 0, 6);
    PutAmount(b, at + 29, 0, 6);
    PutAmount(b, at + 35, 0, 6);
  }
}

CardFile Binary(Bytes data) {
  CardFile f;
  f.kind = CardFile::Binary;
  f.data = std::move(data);
  return f;
}

CardFile Records(std::map<uint8_t, Bytes> records) {
  CardFile f;
  f.kind = CardFile::Records;
  f.records = std::move(records);
  return f;
}

CardFile Cyclic(size_t size) {
  CardFile f;
  f.kind = CardFile::Cyclic;
  f.recordSize = size;
  f.capacity = 10;
  return f;
}
}  // namespace

UserCardImage StandardUserCard() {
  UserCardImage card;
  // 18 bytes, so that the last 8 bytes are also bytes 10 to 17: the factor.
  card.atr = {0x3B, 0x6E, 0x00, 0x00, 0x81, 0x31, 0xFE, 0x45, 0x37, 0x01,
              0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  card.pin = {0x12, 0x34, 0x56};

  const std::string ssn = "370102199001011234";
  Bytes ident = {0x37, 0x01, 0x00};
  const Bytes identTail = Ascii("D15600000001", 13);
  ident.insert(ident.end(), identTail.begin(), identTail.end());
  card.files[{Df::Mf, 0x05}] = Records({{0x01, ident},
                                        {0x03, Ascii("2.00", 4)},
                                        {0x07, Ascii("000000001234", 12)}});
  // "张三" in code page 936.
  Bytes name = {0xD5, 0xC5, 0xC8, 0xFD};
  name.resize(30, 0);
  card.files[{Df::Mf, 0x06}] = Records({{0x08, Ascii(ssn, 18)},
                                        {0x09, name},
                                        {0x4E, Bytes(20, 0)},
                                        {0x0A, Ascii("1", 1)},
                                        {0x0B, Bytes{0x01}},
                                        {0x0D, Bytes{0x19, 0x90, 0x01, 0x01}}});
  Bytes cert(31, 0);
  PutBytes(cert, 14, {0x09, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  card.files[{Df::Mf, 0x0E}] = Binary(cert);

  Bytes person(162, 0);
  PutBytes(person, 0, Ascii("370100000001", 12));
  PutBytes(person, 12, Ascii(ssn, 18));
  PutInt(person, 30, 11, 2);
  PutBytes(person, 32, {0x20, 0x10, 0x01, 0x01});
  PutInt(person, 36, 21, 2);
  PutBytes(person, 38, {0x20, 0x20, 0x01, 0x01});
  PutInt(person, 42, 31, 2);
  PutBytes(person, 47, Ascii("000", 3));
  card.files[{Df::Df0A, 0x0C}] = Binary(person);

  Bytes inHosp(126, 0);
  PutInt(inHosp, 0, 2024, 2);
  PutInt(inHosp, 63, 2023, 2);
  card.files[{Df::Df0A, 0x0D}] = Records({{0xA0, inHosp},
                                          {0xA1, Bytes(18, 0)},
                                          {0xA2, Bytes(16, 0)},
                                          {0xA3, Bytes(20, 0)},
                                          {0xA4, Bytes{0x01}}});
  card.files[{Df::Df0A, 0x0E}] = Binary(Bytes(34, 0));

  Bytes oldMz(46, 0);
  PutMzYear(oldMz, 0, 2000, 0, 0, false);
  PutMzYear(oldMz, 23, 2001, 0, 0, false);
  card.files[{Df::Df0A, 0x0F}] = Binary(oldMz);

  card.files[{Df::Df0A, 0x10}] = Cyclic(218);
  card.files[{Df::Df0A, 0x11}] = Cyclic(188);
  card.files[{Df::Df0A, 0x12}] = Records({{0xA5, Bytes(72, 0)},
                                          {0xA6, Bytes(224, 0)},
                                          {0xA8, Bytes(4, 0)},
                                          {0xA9, Bytes(8, 0)}});

  Bytes app(116, 0);
  PutMzYear(app, 22, 2023, 3, 45600, true);
  PutMzYear(app, 63, 2024, 2, 12345, true);
  PutBytes(app, 104, Ascii("H0000001", 8));
  PutBytes(app, 112, {0x20, 0x24, 0x01, 0x01});
  card.files[{Df::Df0A, 0x13}] = Binary(app);
  return card;
}

}  // namespace sim
