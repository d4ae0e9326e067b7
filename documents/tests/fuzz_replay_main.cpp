// Replays the seed corpus of the documents fuzzer through the same entry as
// the fuzzer: each seed whole and cut at up to 64 lengths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "documents/tests/fuzz_documents.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    const std::size_t step = data.size() / 64 + 1;
    for (std::size_t n = 0; n < data.size(); n += step) FuzzDocuments(data.data(), n);
    FuzzDocuments(data.data(), data.size());
    ++seeds;
  }
  std::printf("%d seeds replayed\n", seeds);
  return seeds > 0 ? 0 : 1;
}
