// log4cxx 1.0 frees its rolling policy through a pointer of another size (a
// sized-delete mismatch inside the library; harmless with glibc's allocator).
// Test programs that configure the call log link this to turn off that one
// AddressSanitizer check; every other check stays on, and ASAN_OPTIONS from
// the environment still applies on top.
#include <sanitizer/asan_interface.h>

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}
