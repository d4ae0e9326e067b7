// Stand-in libTuvakFetch.so. CheckVersion answers from the environment:
//   TUVAK_FETCH_RESULT       1 newer version, 0 none (default), -1 failure
//   TUVAK_FETCH_MESSAGE      the failure text (ANSI)
//   TUVAK_FETCH_NEW_VERSION  the newer version's text
//   TUVAK_FETCH_RECORD       a file to which each asked version is appended
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "update/tuvak_fetch.h"

namespace {

const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void CopyCut(const char* text, char* buffer, std::size_t size) {
  if (!buffer) return;
  std::strncpy(buffer, text, size - 1);
  buffer[size - 1] = '\0';
}

}  // namespace

TVK_EXPORT int CheckVersion(const char* clientVersion, char* newVersion, char* message) {
  if (const char* record = std::getenv("TUVAK_FETCH_RECORD")) {
    if (FILE* f = std::fopen(record, "a")) {
      std::fprintf(f, "%s\n", clientVersion ? clientVersion : "");
      std::fclose(f);
    }
  }
  int result = std::atoi(Env("TUVAK_FETCH_RESULT", "0"));
  if (result == 1) CopyCut(Env("TUVAK_FETCH_NEW_VERSION", "9.99.9999"), newVersion, 64);
  if (result == -1) CopyCut(Env("TUVAK_FETCH_MESSAGE", ""), message, 2048);
  return result;
}
