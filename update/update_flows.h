#pragma once
// The two flows of an update call, run with the call's context: the update
// (check, download everything, then register and start) and the version
// check. Each ends the chain of coded texts in `message`.
#include <string>

#include "update/update_context.h"

namespace update {

// 0 nothing to do, 1 installed, -1 failed before everything was placed
// (what the run placed is taken back), -2 failed while registering or
// starting. Without `force` only a release newer than `clientVersion` is
// installed.
int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::string& message);
// The service's needUpdate, or -1; `newVersion` is the service's name.
int RunVersionCheck(UpdateContext& context, const std::string& clientVersion, std::string& newVersion,
                    std::string& message);

}  // namespace update
