/*
 * Converts between C++ values and the byte layouts of card fields, and between hexadecimal, narrow
 * and wide text. The decimal writers first build a digit string, check or pad its length, and let
 * PackDigits fold it two digits a byte; the amount and date readers go back through hexadecimal
 * text, so a stray letter nibble shows up as a non-digit. Integers or amounts that cannot be
 * stored throw CardException, while unreadable dates come back as 0.0. Nothing is kept between
 * calls.
 */
#include "card/codecs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card/card_exception.h"
#include "card/readers/card_reader_base.h"
#include "support/ole_date.h"
#include "platform/codepage.h"

using platform::Utf8ToAnsi;

namespace chip {
namespace {
// Packs a text of decimal digits two a byte (its length is even).
void PackDigits(const std::string& digits, unsigned char* out) {
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out[i / 2] = static_cast<unsigned char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
}

// The nibbles as hexadecimal characters (digits for a well-formed field).
std::string Nibbles(const unsigned char* bytes, int n) { return HexOf(bytes, n); }

// Needs at least at + len characters in `s`, which ParseDate ensures by its length check. A letter
// nibble, as in an 0xFF filler byte, makes it fail.
bool ReadNumber(const std::string& s, size_t at, size_t len, int& out) {
  out = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

double ParseDate(const std::string& s, bool withTime) {
  const size_t need = withTime ? 14 : 8;
  if (s.size() < need) return 0.0;
  DateParts p;
  bool ok = ReadNumber(s, 0, 4, p.year) && ReadNumber(s, 4, 2, p.month) &&
            ReadNumber(s, 6, 2, p.day);
  if (ok && withTime)
    ok = ReadNumber(s, 8, 2, p.hour) && ReadNumber(s, 10, 2, p.minute) &&
         ReadNumber(s, 12, 2, p.second);
  double date = 0.0;
  if (!ok || !PartsToDate(p, date)) return 0.0;
  return date;
}

std::wstring DropBom(std::wstring w) {
  if (!w.empty() && w[0] == 0xFEFF) w.erase(0, 1);
  return w;
}
}  // namespace

void IntToBcd(int value, unsigned char* buffer, int n) {
  if (value < 0) throw CardException(Utf8ToAnsi(u8"IntToBcd传入数据为负数"), -1);
  // With n = 4, 12345 becomes "012345" and is stored as 01 23 45 FF; 0 becomes the single byte 00.
  std::string digits = std::to_string(value);
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  // Checked before the buffer is touched, so a throw leaves it as it was, and the size passed to
  // memset cannot be negative.
  if (n < 0 || static_cast<int>(digits.size() / 2) > n)
    throw CardException(Utf8ToAnsi(u8"IntToBcd传入数据超长"), -1);
  memset(buffer, 0xFF, static_cast<size_t>(n));
  PackDigits(digits, buffer);
}

int BcdToInt(const unsigned char* bytes, int n) {
  // Relies on the filler standing last: 01 23 45 FF counts three bytes and gives 12345. An
  // all-0xFF field gives 0. Four BCD bytes always fit an int.
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (bytes[i] != 0xFF) ++count;
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
  return value;
}

void AmountToBcd(double amount, unsigned char* buffer, int n) {
  if (!std::isfinite(amount) || amount < 0 || n <= 0)
    throw CardException(Utf8ToAnsi(u8"AmountToBcd传入数据为负数"), -1);
  char digits[64];
  const double cents = amount * 100;
  // This bound keeps the printed number to 18 digits, well inside `digits`.
  if (cents >= 1e18) throw CardException(Utf8ToAnsi(u8"AmountToBcd传入数据超长"), -1);
  // Rounds to whole cents: 12.34 with n = 4 prints "1234", is padded to "00001234" and stored as
  // 00 00 12 34.
  snprintf(digits, sizeof digits, "%.0f", cents);
  std::string s = digits;
  if (static_cast<int>(s.size()) > 2 * n) throw CardException(Utf8ToAnsi(u8"AmountToBcd传入数据超长"), -1);
  s.insert(0, static_cast<size_t>(2 * n) - s.size(), '0');
  PackDigits(s, buffer);
}

double BcdToAmount(const unsigned char* bytes, int n) {
  std::string s = Nibbles(bytes, n);
  if (s.size() < 2) return 0.0;
  s.insert(s.size() - 2, ".");
  // Read as written, whatever the host's locale says a decimal point is.
  double amount = 0.0;
  // When no number can be read at the start, as in a field of 0xFF bytes, `amount` keeps its 0.0.
  std::from_chars(s.data(), s.data() + s.size(), amount, std::chars_format::fixed);
  return amount;
}

void DateToBcd(double date, unsigned char* buffer) {
  DateParts p;
  if (!DateToParts(date, p)) p = DateParts{};
  char s[32];
  // The remainders hold the parts to four, two and two digits, so 5 March 2024 packs into exactly
  // 20 24 03 05.
  snprintf(s, sizeof s, "%04d%02d%02d", p.year % 10000, p.month % 100, p.day % 100);
  PackDigits(s, buffer);
}

double BcdToDate(const unsigned char* bytes) { return ParseDate(Nibbles(bytes, 4), false); }

void DateTimeToBcd(double date, unsigned char* buffer) {
  DateParts p;
  if (!DateToParts(date, p)) p = DateParts{};
  char s[32];
  snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d", p.year % 10000, p.month % 100, p.day % 100,
           p.hour % 100, p.minute % 100, p.second % 100);
  PackDigits(s, buffer);
}

double BcdToDateTime(const unsigned char* bytes) { return ParseDate(Nibbles(bytes, 7), true); }

void IntToBinary(int value, unsigned char* buffer, int n) {
  char hex[32];
  // Values from 0 to 255 are printed with four digits and so take two bytes: 5 is stored as 00 05,
  // and 256 as 01 00. A one-byte field therefore always throws.
  snprintf(hex, sizeof hex, value >= 0 && value < 256 ? "%04x" : "%x", static_cast<unsigned>(value));
  std::string s = hex;
  if (s.size() % 2) s.insert(s.begin(), '0');
  const int bytes = static_cast<int>(s.size() / 2);
  if (n < 0 || bytes > n) throw CardException(Utf8ToAnsi(u8"IntToBcd传入数据超长"), -1);
  memset(buffer, 0, static_cast<size_t>(n));
  for (int i = 0; i < bytes; ++i)
    buffer[i] = static_cast<unsigned char>(strtoul(s.substr(2 * i, 2).c_str(), nullptr, 16));
}

int BinaryToInt(const unsigned char* bytes, int n) {
  // Shifting an unsigned value keeps the top bit well defined. Beyond four bytes, only the last
  // four count.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return static_cast<int>(v);
}

int SexCodeOf(unsigned char stored, int fallback) {
  // '1' (0x31) and the raw byte 0x01 both give 1; 0xFF gives `fallback`.
  if (stored >= '0' && stored <= '9') return stored - '0';
  if (stored <= 9) return stored;
  return fallback;
}

bool SexByteOf(int sex, unsigned char* stored) {
  if (sex < 0 || sex > 9) return false;
  // `stored` may be null when the caller only wants the code checked.
  if (stored) *stored = static_cast<unsigned char>('0' + sex);
  return true;
}

std::string BytesToHex(const unsigned char* bytes, int n) { return HexOf(bytes, n); }

std::vector<unsigned char> HexToBytes(const std::string& text) {
  auto nibble = [](char c) -> unsigned {
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    // Nothing is rejected: any other character gives its low four bits, so '7' (0x37) gives 7. An
    // unpaired last character is ignored.
    return static_cast<unsigned char>(c) & 0x0F;
  };
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>((nibble(text[i]) << 4) | nibble(text[i + 1])));
  return out;
}

void XorBlock(const unsigned char* a, const unsigned char* b, unsigned char* out) {
  // Each byte is read before it is written, so `out` may be the same block as `a` or `b`.
  for (int i = 0; i < 8; ++i) out[i] = a[i] ^ b[i];
}

std::wstring CharToWString(const char* text) {
  return text ? DropBom(platform::NarrowToWide(text)) : std::wstring();
}
std::wstring StringToWString(const std::string& text) {
  return DropBom(platform::NarrowToWide(text));
}
std::string WCharToString(const wchar_t* text) {
  return text ? WStringToString(text) : std::string();
}
std::string WStringToString(const std::wstring& text) {
  return platform::WideToNarrow(DropBom(text));
}

}  // namespace chip
