#pragma once
// How long a program of the system may take to put its window on the screen.
// A window that is not there by then counts as no window: nobody can answer
// it, and whoever waits for it goes on as without a display. The dialog layer
// waits this long for TuvakDialog; the upgrader for its own window.
#include <chrono>

namespace platform {

inline constexpr std::chrono::milliseconds kWindowShowBound(15000);

}  // namespace platform
