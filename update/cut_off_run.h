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
// itself cut off, it does what is left. Every entry of the journal is
// checked before anything is done: it may name only places below
// `installRoot` and `systemDir` as they are now, the installed version and
// the registrations of the libraries the run placed. Fails with the update
// flow's texts, and the journal stays (for the next try, or to be looked
// at): when the journal does not read or names anything else (C010017E;
// nothing is done then), when not everything could be put back (C010015E),
// or when the store does not name one whole version afterwards (C010018E,
// whole_version.h).
CutOffRun SettleCutOffRun(const std::string& installRoot, const std::string& systemDir);

}  // namespace update
