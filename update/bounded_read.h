#pragma once
// Reading a file that whoever may write the install root may have laid:
// never more than a run itself would write there. The one bounded reader
// of whole files (platform/regular_file.h): nothing on a read error, for a
// larger file (`tooLarge` set), and for one that grows while it is read.
#include "platform/regular_file.h"

namespace update {

using platform::ReadAllWithin;

}  // namespace update
