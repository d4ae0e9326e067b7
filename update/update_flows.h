#pragma once
// The two flows of an update call, run with the call's context: the update
// (check, download everything, then register and start) and the version
// check. Each ends the chain of coded texts in `message`.
#include <optional>
#include <string>

#include "update/install_lock.h"
#include "update/update_context.h"

namespace update {

// The start of an update, before the update service is asked: when
// `installRoot` is a usable folder, one run at a time on it (its lock, held
// in `lock` to the end of the run, install_lock.h), and a run that was cut
// off there settled first (cut_off_run.h, its lists checked with
// `trustedKey`), whether the service can be reached or not; `clientVersion`
// becomes the installed version when one was settled. 0 to go on; -1 when
// the lock could not be had, or the cut-off run was not settled and
// nothing was changed (its record refused, no version to leave whole); -2
// when it was not settled after something was changed; each with `message`
// (nothing more may be done then). `settled`, when given, says whether
// settling a cut-off run changed the installation (took the run back, or
// wrote its version's registration).
int BeginClientUpdate(const UpdateKind& kind, const std::string& installRoot, const std::string& systemDir,
                      const std::string& trustedKey, std::optional<InstallLock>& lock, std::string& clientVersion,
                      std::string& message, bool* settled = nullptr);
// 0 nothing to do, 1 installed, -1 failed and everything the run changed
// was put back (the installed version is unchanged), -2 failed and not all
// of it could be put back (the message names what). Without `force` only a
// release newer than the installed version is installed. Runs after
// BeginClientUpdate, with its `lock`.
int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::optional<InstallLock>& lock, std::string& message);
// The service's needUpdate, or -1; 0 also when the service's version is not
// newer than `clientVersion` (IsNewerVersion). `newVersion` is the service's
// name.
int RunVersionCheck(UpdateContext& context, const std::string& clientVersion, std::string& newVersion,
                    std::string& message);

}  // namespace update
