#pragma once
// Base64 (RFC 4648 standard alphabet, "=" padding, no line breaks).
//
// Decoding takes the text in groups of four characters while at least four
// remain; characters after the last whole group are ignored. In a group,
// alphabet characters give the bits and each "=" drops one output byte (none
// three bytes, one two, two one, more none); a character that is neither is
// skipped, and a group then gives no more bytes than its alphabet characters
// hold. Decoding stops after the first group holding "=".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

std::string Base64Encode(const void* bytes, std::size_t length);
std::string Base64Encode(std::string_view bytes);
std::vector<unsigned char> Base64Decode(std::string_view text);

// Buffer sizes for the C forms below.
// Encoding `length` bytes needs this many characters, the terminating zero included.
constexpr std::size_t Base64EncodeBufferSize(std::size_t length) { return (length + 2) / 3 * 4 + 1; }
// Decoding a text of `textLength` characters gives at most this many bytes.
constexpr std::size_t Base64DecodeBufferSize(std::size_t textLength) { return textLength / 4 * 3; }

// Encodes `length` bytes into `out`: the text and a terminating zero; on
// return *outLength = text length + 1. On entry *outLength is the capacity of
// `out` (at least Base64EncodeBufferSize(length)). Returns 0, or -1 when a
// pointer is null or the buffer is too small (then nothing is written).
int base64_encode(const unsigned char* bytes, std::size_t length, char* out, std::size_t* outLength);
// Decodes the zero-terminated `text` into `out`; on return *outLength = the
// number of bytes. On entry *outLength is the capacity of `out`
// (Base64DecodeBufferSize(strlen(text)) always suffices; `out` may be null
// when that is 0). Returns 0, or -1 when a needed pointer is null or the
// bytes do not fit (then nothing is written).
int base64_decode(const char* text, unsigned char* out, std::size_t* outLength);
