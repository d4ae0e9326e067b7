// Writes the answers fuzzer's seeds (encoded sample replies) into a folder:
//   answers_fuzz_seeds documents/tests/answers_fuzz_corpus
#include <cstdio>
#include <fstream>
#include <string>

#include "documents/tests/fuzz_answers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const auto& seed : AnswerSeeds()) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(n++) + ".bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  std::printf("%d seeds written\n", n);
  return 0;
}
