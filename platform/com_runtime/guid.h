#pragma once
// GUIDs (class, interface, library and application ids) and their registry
// text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace platform::com {

// Upper-case hex in braces, as the registry keys of COM classes are written.
std::string GuidToString(const GUID& g);
// Accepts the braced form without regard to case; nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);

}  // namespace platform::com
