#pragma once
// How long a program of the system may take to put its window on the screen.
// A window that is not there by then counts as no window: nobody can answer
// it, and whoever waits for it goes on as without a display. The dialog layer
// waits this long for TuvakDialog; the upgrader for its own window.
#include <chrono>

namespace platform {

inline constexpr std::chrono::milliseconds kWindowShowBound(15000);

// The bound in force: kWindowShowBound. A build with the tests takes another
// from TUVAK_WINDOW_SHOW_BOUND_MS (milliseconds, above 0), so that its tests
// of what follows a window that never comes need not wait 15 s each, and
// those of windows on a loaded machine can allow more; a build without the
// tests has no such setting.
std::chrono::milliseconds WindowShowBound();

}  // namespace platform
