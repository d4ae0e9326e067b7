#pragma once
// The libFuzzer entry each fuzz target defines; the replay program calls the
// same entry.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
