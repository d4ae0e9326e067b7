#pragma once
// The two flows of an update call, run with the call's context: the update
// (check, download everything, then register and start) and the version
// check. Each ends the chain of coded texts in `message`.
#include <string>

#include "update/update_context.h"

namespace update {

// 0 nothing to do, 1 installed, -1 failed and everything the run changed
// was put back (the installed version is unchanged), -2 failed and not all
// of it could be put back (the message names what). Without `force` only a
// release newer than the installed version is installed. One run at a time
// on an install root (install_lock.h).
int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::string& message);
// The service's needUpdate, or -1; 0 also when the service's version is not
// newer than `clientVersion` (IsNewerVersion). `newVersion` is the service's
// name.
int RunVersionCheck(UpdateContext& context, const std::string& clientVersion, std::string& newVersion,
                    std::string& message);

}  // namespace update
