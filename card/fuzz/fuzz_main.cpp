// libFuzzer entry of the card-reply fuzzer.
#include "card/fuzz/fuzz_card_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzCardReplies(data, size);
}
