#pragma once
// The names an open folder holds, listed through the folder held open
// (whatever its path leads to meanwhile), also when it was opened only to
// be looked at (O_PATH).
#include <optional>
#include <set>
#include <string>

namespace platform {

// The names the folder open in `folder` holds now ("." and ".." not among
// them); nothing (errno set) when it cannot be listed.
std::optional<std::set<std::string>> NamesInFolder(int folder);

}  // namespace platform
