#pragma once
// The update client TuvakFetch: checks the update service for a newer
// version of the client components and installs it. Texts are narrow (code
// page 936). `message` takes at most 1023 bytes and a NUL, `newVersion` at
// most 19 and a NUL (larger buffers are fine); neither is ever cut inside a
// double-byte character. Settings: registry section "Pharmecy"
// (FileServer.Proxy, Ice.Default.Host, Ice.Warn.Connections, NoAutoUpdate,
// InstallDir, UpdateSystemDir, UpdateTrustedKey).
#include "platform/export.h"

// The core update. 0: nothing to update and `force` is 0; 1: every file was
// downloaded, verified, placed, registered and started; -1: failed before
// every file was placed (the installed version is unchanged); -2: failed
// while registering components or starting programs.
TVK_EXPORT int ClientAutoUpdate(const char* clientVersion, int force, char* message);
// 1 a newer version exists, 0 none (the service's version name in
// `newVersion` either way), -1 a failure with its text in `message`.
TVK_EXPORT int CheckVersion(const char* clientVersion, char* newVersion, char* message);

// The same for the interconnection components.
TVK_EXPORT int ClientHTAutoUpdate(const char* clientVersion, int force, char* message);
TVK_EXPORT int CheckHTVersion(const char* clientVersion, char* newVersion, char* message);
