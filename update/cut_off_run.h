#pragma once
// Putting back what an update run changed, when it fails and when it was
// cut off (killed, a power cut) and left its journal (update_journal.h) for
// the next start: the next upgrader run, or an Open that finds the store
// naming another version than its own. Only with the install lock held.
#include <string>

#include "update/placed_files.h"
#include "update/registry_changes.h"

namespace update {

// Takes back what a failing run changed: the registry first, in one change
// of the store (the ProgID names the previous library and SystemVar the
// previous version again while every file of that version is still in
// place), then the files and folders. The text that names what could not
// be put back (C010015E, one entry a line), or "" when all was.
std::string TakeBack(PlacedFiles& placed, RegistryChanges& registry);

enum class CutOffRun {
  None,       // no run was cut off
  TakenBack,  // a cut-off run was taken back: the installation is one whole version, not the run's
  Finished,   // the store names the run's version whole: it is installed
  Completed,  // the run's version was whole but for its registration, which the repair wrote: it is installed
};

// Settles the run whose journal lies in `installRoot` (as the settings name
// it). The record is outside input: it may narrow which two versions are in
// play (the one installed before the run, the run's own) and what the run
// placed, nothing more. Everything is checked, and the one whole version
// to leave (whole_version.h) worked out, before anything is changed:
//   - an entry may name only places below `installRoot` and `systemDir` as
//     they are now, in one version's folder, the upgrade folder or the
//     system folder; the installed version as a value; registrations of
//     libraries the run placed, and keys of HKEY_CLASSES_ROOT only among
//     those the libraries of the two versions register;
//   - the run's version is the one the signed list its folder keeps names,
//     no older than the version installed before the run and the one the
//     store names (the same for a forced update, which never makes its
//     folder), unless the record's first note says a forced run laid that
//     older version over the one installed before it (forced_run_note.h)
//     and the store names one of the two; in the folder of an older
//     version installed here before (its list noted in the store) such a
//     run then takes back only what it kept aside; a file entry may take
//     back only what that list and the
//     run's own steps make: in the run's folder the list and the files it
//     names, and what appeared there since it was noted (nothing the list
//     names); in the upgrade folder the programs the list names; in the
//     system folder the files the list moves there by name, and no
//     folder. An entry whose take-back would change nothing is left. A
//     folder whose list does not verify got no further than keeping it
//     (its list, its signature, the folder itself while it holds nothing
//     else), and no library of it is run;
//   - where the store names the run's version whole, the run is over: only
//     the files it kept aside and the record go;
//   - a forced update that is not over has the files it kept aside put
//     back in the installed version's folder, which the store still names;
//   - else where the store names another version whole, or the version
//     installed before the run can be made whole (its files are, and its
//     libraries register it), that version stays or comes back: what the run
//     placed is taken back, and in one change of the store SystemVar names
//     it and HKEY_CLASSES_ROOT holds what its libraries register, without
//     what only the run's libraries register.
// Settled, the temporary names beside the files of the run's list and of
// the version left go (but those the record names). Done again after it
// was itself cut off, it does what is left. Fails with
// the update flow's texts, and the record stays: having changed nothing
// (UnchangedFailure) when the record does not read or is refused
// (C010017E) or when no version can be left whole (C010018E); when not
// everything could be put back, or the version left is not whole
// afterwards (C010015E), to be tried again at the next start. `trustedKey`
// checks the versions' signed file lists.
CutOffRun SettleCutOffRun(const std::string& installRoot, const std::string& systemDir,
                          const std::string& trustedKey);

}  // namespace update
