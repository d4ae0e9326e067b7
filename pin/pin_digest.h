#pragma once
// The form in which a PIN leaves PIN entry: the SM3 digest of the PIN digits
// followed by a fixed suffix, as 64 upper-case hexadecimal characters. The
// central service checks it, so the suffix is one value for the whole system:
// the touch-keyboard path of the settlement engine takes it from here too.
#include <optional>
#include <string>

namespace pin {

inline constexpr char kPinSuffix[] = "QK47TR02WM";

// The upper-case hexadecimal SM3 digest of the bytes of `in`; nothing when
// the digest could not be made.
std::optional<std::string> Sm3Hex(const std::string& in);

// Overwrites a text that held a PIN before it is released.
void Wipe(std::string& secret);
void Wipe(char* buffer, size_t size);

}  // namespace pin
