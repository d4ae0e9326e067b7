// Replays the fuzzer's seeds and the inputs it once crashed on, through the
// same entry as the fuzzer: each file whole and cut at up to 64 lengths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "card/fuzz/fuzz_card_replies.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
    return 2;
  }
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i])) continue;  // no crash kept yet
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
      const std::size_t step = data.size() / 64 + 1;
      for (std::size_t n = 0; n < data.size(); n += step) FuzzCardReplies(data.data(), n);
      FuzzCardReplies(data.data(), data.size());
      ++files;
    }
  }
  std::printf("%d inputs replayed\n", files);
  return files > 0 ? 0 : 1;
}
