#pragma once
// Points where the tests end an update run on purpose, to see that what a
// cut-off run leaves is put right: in a build with the tests, a process whose
// TUVAK_UPDATE_CUT_OFF names the point ends there at once (SIGKILL), as a
// power cut or a kill would end it. A build without the tests has no such
// points: the call does nothing.
namespace update {

void CutOffPoint(const char* name);

}  // namespace update
