// Replays inputs of a fuzzer through the same entry as libFuzzer, as an
// ordinary test: every file of the folders (or the files) named, each whole
// and cut at up to 64 lengths. The seed corpora and the crash inputs found
// are replayed so.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "documents/tests/fuzz_entry.h"

namespace {

void Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  const std::size_t step = data.size() / 64 + 1;
  for (std::size_t n = 0; n < data.size(); n += step) LLVMFuzzerTestOneInput(data.data(), n);
  LLVMFuzzerTestOneInput(data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
    return 2;
  }
  int seeds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') Replay(entry.path()), ++seeds;
    } else if (std::filesystem::is_regular_file(path)) {
      Replay(path);
      ++seeds;
    } else {
      std::fprintf(stderr, "%s: no such folder or file\n", argv[i]);
      return 2;
    }
  }
  std::printf("%d inputs replayed\n", seeds);
  return seeds > 0 ? 0 : 1;
}
