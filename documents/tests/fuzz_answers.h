#pragma once
// The answers fuzzer: service replies, Ice-encoded (encoding 1.0, as the
// services send them), decoded into the reply records and written through
// the answer builders; every answer must load as XML.
//
// An input is one byte choosing the reply kind, one byte of flags (bit 0:
// the PB6 codec) and the encoded records of that kind.
#include <cstddef>
#include <cstdint>
#include <vector>

// Encoded samples of every kind: the seeds of the corpus.
std::vector<std::vector<std::uint8_t>> AnswerSeeds();
