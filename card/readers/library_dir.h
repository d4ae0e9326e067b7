#pragma once
// The folder of the card library: its logs live beside it and its reader kits
// are looked up there first.
#include <string>

namespace chip {

// The folder with a trailing '/', or "" when it cannot be found.
std::string LibraryDir();

// Tests point the library's folder at a temporary one ("" restores the real one).
void SetLibraryDirForTesting(const std::string& dir);

}  // namespace chip
