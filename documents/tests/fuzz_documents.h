#pragma once
// One input of the documents fuzzer: arbitrary bytes through LoadText, the
// navigation, every field reader and a state document.
#include <cstddef>
#include <cstdint>

int FuzzDocuments(const std::uint8_t* data, std::size_t size);
