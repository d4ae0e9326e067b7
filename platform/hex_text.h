#pragma once
// Bytes as hexadecimal text, two digits a byte, the high one first: how
// digests, card data and the registry store's binary values are written.
#include <cstddef>
#include <string>

namespace platform {

std::string HexUpper(const void* bytes, std::size_t size);
std::string HexLower(const void* bytes, std::size_t size);

}  // namespace platform
