// libFuzzer entry of the documents fuzzer.
#include "documents/tests/fuzz_documents.h"
#include "documents/tests/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDocuments(data, size);
}
