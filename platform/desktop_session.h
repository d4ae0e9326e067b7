#pragma once
// Whether this process runs in a desktop session that a window could be put
// on: an X display (DISPLAY) or a Wayland one (WAYLAND_DISPLAY). Which of the
// two a GTK program then takes is the toolkit's choice.
namespace platform {

bool DesktopSessionPresent();

}  // namespace platform
