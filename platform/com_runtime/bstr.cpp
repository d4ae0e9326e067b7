/*
 * Allocates, measures and frees length-prefixed UTF-16 strings on the malloc heap, and converts
 * them to and from ANSI text. Every allocation ends in SysAllocStringLen, which lays out the
 * block; measuring and freeing step back from the text pointer to the block's start, so they work
 * only on pointers made that way. Null passes through as a value: it measures zero and frees
 * nothing.
 */
#include "platform/com_runtime/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/codepage.h"

namespace {
// The byte length lives in the four bytes before the text, as on Windows, so
// SysStringLen is O(1) and embedded zeros survive.
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* Header(BSTR p) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(p) - kPrefix); }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Keeps prefix, text and terminator together within 32 bits: the largest length let through is
  // 2147483644, which makes 4294967288 bytes of text and 4294967294 in all.
  if (length > (std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR))
    return nullptr;
  size_t bytes = size_t{length} * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t n = static_cast<uint32_t>(bytes);
  std::memcpy(block, &n, kPrefix);
  BSTR p = reinterpret_cast<BSTR>(block + kPrefix);
  // An empty view with null data takes the memset branch with zero bytes, so AllocFromU16 still
  // gives a non-null, empty BSTR for it.
  if (text)
    std::memcpy(p, text, bytes);
  else
    std::memset(p, 0, bytes);
  p[length] = 0;
  return p;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  if (n > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t n;
  std::memcpy(&n, Header(text), kPrefix);
  return n;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

bool SysReAllocString(BSTR* old, const OLECHAR* text) {
  if (!old) return false;
  // The copy is made before the old text is freed, so text may point into *old. Null text is no
  // failure: *old is freed and becomes null.
  BSTR fresh = SysAllocString(text);
  if (text && !fresh) return false;
  SysFreeString(*old);
  *old = fresh;
  return true;
}

namespace platform::com {

Bstr::Bstr(std::u16string_view text) : p_(AllocFromU16(text)) {}

Bstr& Bstr::operator=(Bstr&& o) noexcept {
  // Without this test a self-move would free the text and leave null.
  if (this != &o) {
    SysFreeString(p_);
    p_ = o.p_;
    o.p_ = nullptr;
  }
  return *this;
}

Bstr Bstr::Copy(BSTR p) { return p ? Attach(SysAllocStringLen(p, SysStringLen(p))) : Bstr(); }

BSTR AllocFromU16(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR AllocFromNarrow(std::string_view ansi) { return AllocFromU16(NarrowToUtf16(ansi)); }

std::string ToNarrow(BSTR text) {
  return text ? Utf16ToNarrow(std::u16string_view(text, SysStringLen(text))) : std::string();
}

}  // namespace platform::com
