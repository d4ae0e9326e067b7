#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UTF-32LE is taken as native order");

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// One iconv descriptor per direction and code page per thread: opening one
// costs far more than converting a typical field.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return ok() ? cd_ : nullptr; }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

iconv_t Decoder(CodePage cp) {
  thread_local Converter ansi("UTF-32LE", "CP936");
  thread_local Converter gb("UTF-32LE", "GB18030");
  return (cp == CodePage::Gb18030 ? gb : ansi).get();
}

iconv_t Encoder(CodePage cp) {
  thread_local Converter ansi("CP936", "UTF-32LE");
  thread_local Converter gb("GB18030", "UTF-32LE");
  return (cp == CodePage::Gb18030 ? gb : ansi).get();
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Narrow bytes to code points. An invalid byte gives U+FFFD and is skipped
// alone; an incomplete sequence at the end gives one U+FFFD.
template <class Out = std::u32string>
Out Decode(std::string_view in, CodePage cp) {
  static_assert(sizeof(typename Out::value_type) == sizeof(char32_t), "32-bit units");
  if (IsAscii(in)) return Out(in.begin(), in.end());
  Out out;
  iconv_t cd = Decoder(cp);
  if (!cd) return out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(in.size());  // never more code points than bytes
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t dstLeft = out.size() * sizeof(char32_t);
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    *reinterpret_cast<typename Out::value_type*>(dst) = static_cast<typename Out::value_type>(kReplacement);
    dst += sizeof(char32_t);
    dstLeft -= sizeof(char32_t);
    if (errno == EINVAL) break;
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize((dst - reinterpret_cast<char*>(out.data())) / sizeof(char32_t));
  return out;
}

// Code points to narrow bytes; what the code page cannot represent becomes
// the default character "?".
std::string EncodeWithIconv(std::u32string_view in, CodePage cp) {
  std::string out;
  bool ascii = true;
  for (char32_t c : in)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) {
    out.reserve(in.size());
    for (char32_t c : in) out.push_back(static_cast<char>(c));
    return out;
  }
  iconv_t cd = Encoder(cp);
  if (!cd) return out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(in.size() * 4);  // GB18030 needs at most four bytes a character
  char* src = reinterpret_cast<char*>(const_cast<char32_t*>(in.data()));
  size_t srcLeft = in.size() * sizeof(char32_t);
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    *dst++ = kDefaultChar;
    --dstLeft;
    if (errno == EINVAL) break;
    src += sizeof(char32_t);
    srcLeft -= sizeof(char32_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(dst - out.data());
  return out;
}

// What code page 936 makes of one character of the Basic Multilingual Plane,
// learnt from the converter the first time the character is met and kept:
// the documents convert field by field, and a trip into iconv per field
// costs more than the field's own work. The code page is stateless and its
// sequences are self-delimiting, so a text converts as the concatenation of
// its characters. Entries are written once with the same value by whichever
// thread gets there first.
//   bit 63      the entry is known
//   bit 62      the round trip gives something else than one BMP character
//               (or U+FEFF or U+0000), which only the whole-text path keeps
//   bits 32-47  the character the narrow form converts back to
//   bits 16-17  the number of narrow bytes (1 or 2; 0: take the iconv path)
//   bits 0-15   the narrow bytes, first in the low byte
class AnsiCharTable {
 public:
  struct Entry {
    unsigned size;
    char bytes[2];
    bool backIsOne;
    char32_t back;
  };

  Entry Get(char32_t c) {
    uint64_t v = table_[c].load(std::memory_order_relaxed);
    if (!(v >> 63)) {
      v = Learn(c);
      table_[c].store(v, std::memory_order_relaxed);
    }
    return Entry{static_cast<unsigned>((v >> 16) & 3),
                 {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)},
                 !((v >> 62) & 1),
                 static_cast<char32_t>((v >> 32) & 0xFFFF)};
  }

 private:
  static uint64_t Learn(char32_t c) {
    const std::u32string one(1, c);
    const std::string narrow = EncodeWithIconv(one, CodePage::Ansi);
    uint64_t v = uint64_t{1} << 63;
    if (narrow.size() == 1 || narrow.size() == 2) {
      v |= uint64_t{narrow.size()} << 16;
      v |= static_cast<unsigned char>(narrow[0]);
      if (narrow.size() == 2) v |= uint64_t{static_cast<unsigned char>(narrow[1])} << 8;
    }
    const std::u32string back = Decode(narrow, CodePage::Ansi);
    if (back.size() == 1 && back[0] <= 0xFFFF && back[0] != 0 && back[0] != 0xFEFF)
      v |= uint64_t{back[0]} << 32;
    else
      v |= uint64_t{1} << 62;
    return v;
  }

  std::atomic<uint64_t> table_[0x10000] = {};
};

AnsiCharTable& AnsiChars() {
  static AnsiCharTable table;  // zero until touched: costs nothing unused
  return table;
}

// The other way: what code page 936 makes of one two-byte sequence, learnt
// from the converter the first time the sequence is met and kept, as above.
// A text of ASCII bytes and such sequences decodes as the concatenation of
// their characters; anything else (a byte outside the lead and trail ranges,
// a lead cut off at the end, a sequence the converter does not take as one
// character of the plane) is left to the whole-text path.
//   bit 31      the entry is known
//   bits 0-15   the character, 0 when only the whole-text path decodes it
class AnsiPairTable {
 public:
  static constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
  static constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;

  static bool IsLead(unsigned char b) { return b >= kFirstLead && b <= kLastLead; }
  static bool IsTrail(unsigned char b) { return b >= kFirstTrail && b <= kLastTrail; }

  // The character of a lead and trail byte; 0 when the converter must decide.
  char32_t Get(unsigned char lead, unsigned char trail) {
    std::atomic<uint32_t>& slot = table_[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
    uint32_t v = slot.load(std::memory_order_relaxed);
    if (!(v >> 31)) {
      v = Learn(lead, trail);
      slot.store(v, std::memory_order_relaxed);
    }
    return v & 0xFFFF;
  }

 private:
  static constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;

  static uint32_t Learn(unsigned char lead, unsigned char trail) {
    const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::u32string back = Decode(std::string_view(two, 2), CodePage::Ansi);
    uint32_t v = uint32_t{1} << 31;
    if (back.size() == 1 && back[0] != 0 && back[0] <= 0xFFFF && back[0] != kReplacement && back[0] != 0xFEFF &&
        !(back[0] >= 0xD800 && back[0] <= 0xDFFF))
      v |= back[0];
    return v;
  }

  std::atomic<uint32_t> table_[(kLastLead - kFirstLead + 1) * kTrails] = {};
};

AnsiPairTable& AnsiPairs() {
  static AnsiPairTable table;  // zero until touched: costs nothing unused
  return table;
}

// Hands each run of ASCII bytes of an ANSI text to `run` and each other
// character to `put`, through the pair table; false when the text holds what
// only the whole-text path decodes (what was handed on by then is dropped).
template <class Run, class Put>
bool DecodeAnsiPairs(std::string_view in, Run&& run, Put&& put) {
  AnsiPairTable* table = nullptr;
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && static_cast<unsigned char>(in[end]) < 0x80) ++end;
    if (end > i) {
      run(in.substr(i, end - i));
      i = end;
      if (i == n) break;
    }
    const auto lead = static_cast<unsigned char>(in[i]);
    if (!AnsiPairTable::IsLead(lead) || i + 1 == n) return false;
    const auto trail = static_cast<unsigned char>(in[i + 1]);
    if (!AnsiPairTable::IsTrail(trail)) return false;
    if (!table) table = &AnsiPairs();
    const char32_t c = table->Get(lead, trail);
    if (c == 0) return false;
    put(c);
    i += 2;
  }
  return true;
}

std::string Encode(std::u32string_view in, CodePage cp) {
  if (cp != CodePage::Ansi) return EncodeWithIconv(in, cp);
  std::string out;
  out.reserve(in.size());
  AnsiCharTable* table = nullptr;
  for (char32_t c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c > 0xFFFF) return EncodeWithIconv(in, cp);
    if (!table) table = &AnsiChars();
    const AnsiCharTable::Entry e = table->Get(c);
    if (e.size == 0) return EncodeWithIconv(in, cp);
    out.append(e.bytes, e.size);
  }
  return out;
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Encode in the ANSI code page straight from UTF-16 or wide units, without a
// copy as code points; false (for the general path) at a surrogate, a
// character beyond the plane or one the table leaves to iconv.
template <class Unit>
bool EncodeAnsiInPlace(std::basic_string_view<Unit> in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  AnsiCharTable* table = nullptr;
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    // A run of ASCII units at once: the text is mostly such runs.
    size_t end = i;
    while (end < n && static_cast<char32_t>(in[end]) < 0x80) ++end;
    if (end > i) {
      const size_t at = out.size();
      out.resize(at + (end - i));
      char* p = out.data() + at;
      for (; i < end; ++i) *p++ = static_cast<char>(in[i]);
      if (i == n) break;
    }
    const auto c = static_cast<char32_t>(in[i]);
    if (c > 0xFFFF || IsSurrogate(c)) return false;
    if (!table) table = &AnsiChars();
    const AnsiCharTable::Entry e = table->Get(c);
    if (e.size == 0) return false;
    out.append(e.bytes, e.size);
    ++i;
  }
  return true;
}

template <typename Out>
void AppendUtf16(Out& out, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

std::u16string FromCodePoints(std::u32string_view cps) {
  std::u16string out;
  out.reserve(cps.size());
  for (char32_t c : cps) AppendUtf16(out, c);
  return out;
}

std::u32string ToCodePoints(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (IsSurrogate(c)) {
      c = kReplacement;
    }
    out.push_back(c);
  }
  return out;
}

std::u32string WideToCodePoints(std::wstring_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (wchar_t w : s) {
    char32_t c = static_cast<char32_t>(w);
    out.push_back(c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c);
  }
  return out;
}

std::wstring CodePointsToWide(std::u32string_view s) { return std::wstring(s.begin(), s.end()); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string CodePointsToUtf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) AppendUtf8(out, c);
  return out;
}

// Into any string of 32-bit units (code points, or wchar_t here).
template <class Out = std::u32string>
Out Utf8ToCodePoints(std::string_view s) {
  Out out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = s[i];
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(static_cast<typename Out::value_type>(kReplacement));
      ++i;
      continue;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cb = s[i + k];
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[len] || c > 0x10FFFF || IsSurrogate(c)) {
      out.push_back(static_cast<typename Out::value_type>(kReplacement));
      ++i;
      continue;
    }
    out.push_back(static_cast<typename Out::value_type>(c));
    i += len;
  }
  return out;
}

// ANSI text into a wide or UTF-16 text through the table of pairs; false
// where the table leaves a character to iconv.
template <class Out>
bool DecodeAnsiInto(std::string_view bytes, Out& out) {
  out.reserve(bytes.size());
  return DecodeAnsiPairs(
      bytes, [&out](std::string_view ascii) { out.append(ascii.begin(), ascii.end()); },
      [&out](char32_t c) { out.push_back(static_cast<typename Out::value_type>(c)); });
}

}  // namespace

std::u16string NarrowToUtf16(std::string_view bytes, CodePage cp) {
  if (IsAscii(bytes)) return std::u16string(bytes.begin(), bytes.end());
  if (cp == CodePage::Ansi) {
    std::u16string out;
    if (DecodeAnsiInto(bytes, out)) return out;
  }
  return FromCodePoints(Decode(bytes, cp));
}

std::string Utf16ToNarrow(std::u16string_view text, CodePage cp) {
  std::string out;
  if (cp == CodePage::Ansi && EncodeAnsiInPlace(text, out)) return out;
  return Encode(ToCodePoints(text), cp);
}

std::wstring NarrowToWide(std::string_view bytes, CodePage cp) {
  if (cp == CodePage::Ansi && !IsAscii(bytes)) {
    std::wstring out;
    if (DecodeAnsiInto(bytes, out)) return out;
  }
  return Decode<std::wstring>(bytes, cp);
}

std::string AnsiToUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  std::string out;
  // A pair of bytes gives at most three: half as much again at the most.
  out.reserve(bytes.size() + bytes.size() / 2);
  if (DecodeAnsiPairs(
          bytes, [&out](std::string_view ascii) { out.append(ascii); }, [&out](char32_t c) { AppendUtf8(out, c); }))
    return out;
  return CodePointsToUtf8(Decode(bytes, CodePage::Ansi));
}

std::string AnsiToUtf8Cut(std::string_view bytes, size_t most, std::string_view mark) {
  // A character takes at most two bytes of the code page, and at least as
  // many in UTF-8 as there (the tests hold every byte and pair to it). The
  // characters that begin within the first most + 1 bytes are the whole
  // text's own, and take more than `most` bytes of UTF-8 whenever the whole
  // text does; only one that begins after them may differ, cut in two where
  // the beginning taken ends, and it lies past the cut.
  const size_t taken = most < bytes.size() ? most + 2 : bytes.size();
  std::string text = AnsiToUtf8(bytes.substr(0, taken));
  if (taken == bytes.size() && text.size() <= most) return text;
  size_t keep = most > mark.size() ? most - mark.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  text.append(mark);
  return text;
}

std::string WideToNarrow(std::wstring_view text, CodePage cp) {
  std::string out;
  if (cp == CodePage::Ansi && EncodeAnsiInPlace(text, out)) return out;
  return Encode(WideToCodePoints(text), cp);
}

std::wstring WideThroughAnsi(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  AnsiCharTable* table = nullptr;
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      continue;
    }
    if (!table) table = &AnsiChars();
    const AnsiCharTable::Entry e = c > 0xFFFF ? AnsiCharTable::Entry{} : table->Get(c);
    if (e.size == 0 || !e.backIsOne) return NarrowToWide(WideToNarrow(text));
    out.push_back(static_cast<wchar_t>(e.back));
  }
  return out;
}

size_t Utf8Length(std::u16string_view text) {
  size_t size = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      size += 1;
    } else if (u < 0x800) {
      size += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      size += 4;
      ++i;
    } else {
      size += 3;  // a lone surrogate becomes U+FFFD, three bytes too
    }
  }
  return size;
}

size_t Utf16ToUtf8Into(std::u16string_view& text, char* out, size_t room) {
  char* p = out;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    // Runs of ASCII, most of a document, eight units at a time.
    while (i + 8 <= text.size() && room >= 8) {
      unsigned bits = 0;
      for (size_t k = 0; k < 8; ++k) bits |= text[i + k];
      if (bits >= 0x80) break;
      for (size_t k = 0; k < 8; ++k) p[k] = static_cast<char>(text[i + k]);
      p += 8;
      i += 8;
      room -= 8;
    }
    if (i == text.size()) break;
    char32_t c = text[i];
    if (c < 0x80) {
      if (room == 0) break;
      *p++ = static_cast<char>(c);
      --room;
      continue;
    }
    const bool pair =
        c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    else if (IsSurrogate(c))
      c = kReplacement;
    const size_t size = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (size > room) break;
    room -= size;
    if (size == 2) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (size == 3) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
    if (pair) ++i;
  }
  text.remove_prefix(i);
  return static_cast<size_t>(p - out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Into a text of the exact size (a whole document may pass here).
  std::string out(Utf8Length(text), '\0');
  Utf16ToUtf8Into(text, out.data(), out.size());
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) { return FromCodePoints(Utf8ToCodePoints(text)); }

std::wstring Utf16ToWide(std::u16string_view text) { return CodePointsToWide(ToCodePoints(text)); }

std::u16string WideToUtf16(std::wstring_view text) { return FromCodePoints(WideToCodePoints(text)); }

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));  // it replaces what is no character
  return out;
}

std::wstring Utf8ToWide(std::string_view text) { return Utf8ToCodePoints<std::wstring>(text); }

std::string Utf8ToAnsi(std::string_view utf8) {
  // Code page 936 keeps ASCII as it is, and most texts are nothing else.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  return Encode(Utf8ToCodePoints(utf8), CodePage::Ansi);
}
std::string Utf8ToAnsi(const char* utf8) { return utf8 ? Utf8ToAnsi(std::string_view(utf8)) : std::string(); }

std::optional<char32_t> FirstCharOutsideAnsi(std::string_view utf8) {
  AnsiCharTable* table = nullptr;
  for (char32_t c : Utf8ToCodePoints(utf8)) {
    if (c < 0x80) continue;
    if (c <= 0xFFFF) {
      if (!table) table = &AnsiChars();
      const AnsiCharTable::Entry e = table->Get(c);
      if (e.size != 0 && e.backIsOne && e.back == c) continue;
      return c;
    }
    // Beyond the plane, which the table does not keep: ask the converter.
    const std::u32string one(1, c);
    if (Decode(EncodeWithIconv(one, CodePage::Ansi), CodePage::Ansi) != one) return c;
  }
  return std::nullopt;
}

}  // namespace platform
