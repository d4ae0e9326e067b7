#pragma once
// The update client TuvakFetch: checks the update service for a newer
// version of the client components and installs it. Texts are narrow (code
// page 936). `message` takes at most 1023 bytes and a NUL, `newVersion` at
// most 19 and a NUL (larger buffers are fine); neither is ever cut inside a
// double-byte character. A longer message is cut before a note that says
// so, and goes whole into the call log. Settings: registry section "Pharmecy"
// (FileServer.Proxy, Ice.Default.Host, Ice.Warn.Connections, NoAutoUpdate,
// InstallDir, UpdateSystemDir, UpdateTrustedKey).
#include "platform/export.h"

// The core update. 0: nothing to update and `force` is 0; 1: every file was
// downloaded, verified, placed and registered, and every program of the
// release ran and succeeded; -1: failed, and everything the run did was put
// back (the installed version is unchanged); -2: failed, and not everything
// could be put back (`message` names what). One update at a time runs on
// an install root; another waits for it.
TVK_EXPORT int ClientAutoUpdate(const char* clientVersion, int force, char* message);
// 1 a version newer than `clientVersion` exists (the service says so and
// the version it names is newer), 0 none (the service's version name in
// `newVersion` either way), -1 a failure with its text in `message`.
TVK_EXPORT int CheckVersion(const char* clientVersion, char* newVersion, char* message);

// The same for the interconnection components.
TVK_EXPORT int ClientHTAutoUpdate(const char* clientVersion, int force, char* message);
TVK_EXPORT int CheckHTVersion(const char* clientVersion, char* newVersion, char* message);

// Before Open goes on with a component whose version is not the one the
// store names: waits for an update run that holds the install root (at most
// 15 minutes), then settles a run that was cut off (killed, a power cut)
// and left its record there: the store and the installation are left on one
// whole version, the run's when the store names it whole, else the one
// before it. 1: a run was waited for or settled (read the installed version
// again); 0: there was none; -1: it could not be settled, `message` (1024
// bytes) says why and what to do.
TVK_EXPORT int Tvk_RepairCutOffUpdate(char* message);
