#pragma once
// Which files of a release are its programs: those the update places
// executable, and without which executable a version is not whole. The
// release tools mark each one in the file list (executable="1", see
// release_check.h), finding them as the files executable in the release
// folder. A list the tools made before the marks marks none; its release's
// programs are then found by what the same folder makes executable: the
// programs and libraries the build lays (ELF files) and scripts that name
// their interpreter ("#!"), the install step's among them. So a forced
// update of such a release never leaves a program of the installed version
// (the upgrader itself) plain data where it lays its files over it.
#include <vector>

#include "update/release_check.h"

namespace update {

// Whether the list marks its programs: one of its entries is marked.
bool MarksPrograms(const std::vector<ListEntry>& entries);

// Whether the bytes of the file open in `fd` make it a program of a list
// that marks none: it begins as an ELF program or library does, or with
// "#!". Read where they lie, whatever the descriptor's offset; false when
// they cannot be read.
bool IsProgramByItsBytes(int fd);

}  // namespace update
