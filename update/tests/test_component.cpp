// A component as a release carries one: registering it notes that it ran in
// the file TUVAK_TEST_REGISTERED names.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int DllRegisterServer();

int DllRegisterServer() {
  if (const char* marker = std::getenv("TUVAK_TEST_REGISTERED")) {
    if (std::FILE* f = std::fopen(marker, "a")) {
      std::fputs("registered\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
