#pragma once
// Whether the store names one whole version of the installation: every
// class whose server library the store names below the install root is
// served from the folder of the installed version (InstallDir/<SystemVar>/,
// where a release's components go) by a file that is there. A repair of a
// cut-off run is over only when this holds: a record that reads but is not
// whole (empty, damaged, cut short) would otherwise leave the counter on
// two versions while saying it is settled.
#include <string>
#include <vector>

namespace update {

// What does not hold, one entry a line: the installed version's value and
// then each class server that is not in its folder or not there; nothing
// when the installation is one whole version. `installRoot` is resolved.
std::vector<std::string> WhatIsNotOneVersion(const std::string& installRoot);

}  // namespace update
