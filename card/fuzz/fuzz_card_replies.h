#pragma once
// One input of the card-reply fuzzer: a card (and PSAM) whose every answer
// comes from the input, reached through the kit adapters' APDU procedure or
// the PC/SC adapter over a scripted pcsclite, and read by the card library's
// person, treatment and trade-record reads.
//
// Input: byte 0 picks the road (0-7 the kit rows, 8 the PC/SC adapter),
// byte 1 the device mode and PSAM generation; then one answer after another,
// each a kind byte (the status word, or raw bytes for PC/SC), a length byte
// and that many bytes. When the input runs out the card is gone (-8).
#include <cstddef>
#include <cstdint>

int FuzzCardReplies(const std::uint8_t* data, std::size_t size);
