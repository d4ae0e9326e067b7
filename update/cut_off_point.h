#pragma once
// Points where the tests end an update run on purpose, to see that what a
// cut-off run leaves is put right, or hold it, to see what another process
// does meanwhile. In a build with the tests, a process whose
// TUVAK_UPDATE_CUT_OFF names the point ends there at once (SIGKILL), as a
// power cut or a kill would end it (a name, "@" and a number: the point
// reached that many times, such as the third file placed; with
// TUVAK_UPDATE_CUT_OFF_SIGNAL, by that signal, as its default action takes
// it, a crash say); one whose TUVAK_UPDATE_HOLD is the
// point's name, ":" and a folder makes the file "held" in that folder and
// waits there until a file "go" is beside it (at most two minutes). A build
// without the tests has no such points: the call does nothing.
namespace update {

void CutOffPoint(const char* name);

}  // namespace update
