#pragma once
// BSTR: the COM string. A pointer to UTF-16 text that carries its length in
// the four bytes before the text and a terminating zero after it. A null BSTR
// is a valid value, distinct from the empty text (the HIS may pass either).
// Whoever receives a BSTR through an [out] parameter owns it and frees it
// with SysFreeString.
#include <cstdint>
#include <string>
#include <string_view>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using UINT = unsigned int;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters; 0 for null
UINT SysStringByteLen(BSTR text);  // bytes; 0 for null
// Replaces *old with a copy of text; false (and *old unchanged) without memory.
bool SysReAllocString(BSTR* old, const OLECHAR* text);

namespace platform::com {

// An owned BSTR (the holder frees it). Moves, never copies implicitly.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  Bstr(Bstr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Bstr& operator=(Bstr&& o) noexcept;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(p_); }

  static Bstr Attach(BSTR p) {
    Bstr b;
    b.p_ = p;
    return b;
  }
  // Copies a BSTR (null stays null).
  static Bstr Copy(BSTR p);
  BSTR Detach() {
    BSTR p = p_;
    p_ = nullptr;
    return p;
  }
  // For an [out] parameter: frees the current text and hands out the slot.
  BSTR* Out() {
    SysFreeString(p_);
    p_ = nullptr;
    return &p_;
  }
  BSTR get() const { return p_; }
  bool IsNull() const { return p_ == nullptr; }
  std::u16string Text() const { return ToU16(p_); }

  static std::u16string ToU16(BSTR p) { return p ? std::u16string(p, SysStringLen(p)) : std::u16string(); }

 private:
  BSTR p_ = nullptr;
};

// A BSTR from narrow text through the ANSI code page, and back.
BSTR AllocFromNarrow(std::string_view ansi);
std::string ToNarrow(BSTR text);
// A BSTR from UTF-16 text.
BSTR AllocFromU16(std::u16string_view text);

}  // namespace platform::com
