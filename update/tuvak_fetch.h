#pragma once
// The exports of the update client TuvakFetch that the settlement component
// calls (linked at build time).
#include "platform/export.h"

// 1 a newer version exists (its text in `newVersion`, at most 64 bytes), 0
// none, -1 a failure with its text in `message` (at most 2048 bytes).
TVK_EXPORT int CheckVersion(const char* clientVersion, char* newVersion, char* message);
