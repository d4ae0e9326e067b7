#pragma once
// The names an open folder holds, listed through the folder held open
// (whatever its path leads to meanwhile), also when it was opened only to
// be looked at (O_PATH).
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace platform {

// Hands each name the folder open in `folder` holds ("." and ".." not
// among them) to `act` as the listing meets it, and keeps none: a folder
// of any number of names costs the same memory. `act` may remove the name
// it is given; it returns false to end the walk there. False (errno set)
// when the folder cannot be listed or its listing fails part-way.
bool ForEachNameInFolder(int folder, const std::function<bool(const char* name)>& act);

// The names the folder open in `folder` holds now ("." and ".." not among
// them), kept together: only for a folder whose names a caller needs all
// at once (what it records of a folder of its own). Nothing (errno set)
// when it cannot be listed.
std::optional<std::set<std::string>> NamesInFolder(int folder);

}  // namespace platform
