/*
 * Judges by the environment alone, without contacting a display; an empty variable counts as
 * unset.
 */
#include "platform/desktop_session.h"

#include <cstdlib>

namespace platform {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool DesktopSessionPresent() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

}  // namespace platform
