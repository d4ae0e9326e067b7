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
//
// What a version needs to run is judged by what runs each file: a program
// is started, so it needs its execute bit; a shared library is loaded by the
// program that uses it, which needs only to read it. An update of an earlier
// build placed a list's libraries as plain data (0644): they load all the
// same, and their version is whole. A file the list marks is a program
// whatever its bytes: it is started, and needs its execute bit.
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

// Whether the bytes of the file open in `fd` make it a shared library that
// is only ever loaded, never started: an ELF object of this machine's class
// and byte order, of the shared type, that names no program interpreter and
// is not marked a position-independent program. Such a file needs no
// execute bit. False for anything else, and when it cannot be read.
bool IsLoadedLibraryByItsBytes(int fd);

}  // namespace update
