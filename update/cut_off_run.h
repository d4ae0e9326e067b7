#pragma once
// Putting back what an update run changed, when it fails and when it was
// cut off (killed, a power cut) and left its journal (update_journal.h) for
// the next start: the next upgrader run, or an Open that finds the store
// naming another version than its own. Only with the install lock held.
#include <string>

#include "update/placed_files.h"
#include "update/registry_changes.h"

namespace update {

// Takes back what a run changed: the registry first, in one change of the
// store (the ProgID names the previous library and SystemVar the previous
// version again while every file of that version is still in place), then
// the files and folders. The text that names what could not be put back
// (C010015E, one entry a line), or "" when all was.
std::string TakeBack(PlacedFiles& placed, RegistryChanges& registry);

enum class CutOffRun {
  None,       // no run was cut off
  TakenBack,  // a cut-off run was taken back: the installation is as before it
  Finished,   // a run cut off after its last change was ended: it is installed
};

// Settles the run whose journal lies in `installRoot`: one that had made its
// last change (its final registration) is whole and only its journal and the
// files it kept aside go; any other is taken back. Done again after it was
// itself cut off, it does what is left. Fails with the update flow's texts
// when the journal does not read (C010017E) or not everything could be put
// back (C010015E); the journal then stays, for the next try.
CutOffRun SettleCutOffRun(const std::string& installRoot);

}  // namespace update
