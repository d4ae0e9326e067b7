#pragma once
// The end of a GTK program's display (its X server gone, the session ended):
// the toolkit ends the program at once, in the middle of whatever it does.
namespace tuvak_dialog {

// From now on the end of the display calls `onLost` instead, on the thread
// that met it; `onLost` ends the program itself and never returns. Where
// the display is not an X one, the toolkit's own end stays.
void WhenDisplayLost(void (*onLost)());

}  // namespace tuvak_dialog
