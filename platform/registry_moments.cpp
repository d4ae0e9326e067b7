/*
 * Where TUVAK_REGISTRY_MOMENTS is defined, Reach compares an environment variable with the moment
 * reached and may rename a file; elsewhere its body only discards its arguments.
 */
#include "platform/registry_moments.h"

#include <fcntl.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>

namespace platform::registry {

void Reach(Moment moment, int folder, const char* name) {
#ifdef TUVAK_REGISTRY_MOMENTS
  const char* at = std::getenv("TUVAK_REGISTRY_SWAP_AT");
  const char* named = moment == Moment::StoreLooked ? "store-looked:" : "link-looked:";
  // The prefix includes the colon: "link-looked:/tmp/a" leaves "/tmp/a".
  if (!at || std::strncmp(at, named, std::strlen(named)) != 0) return;
  static_cast<void>(::renameat(AT_FDCWD, at + std::strlen(named), folder, name));
#else
  static_cast<void>(moment);
  static_cast<void>(folder);
  static_cast<void>(name);
#endif
}

}  // namespace platform::registry
