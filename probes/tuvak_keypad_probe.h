#pragma once
// TuvakKeypadProbe: the maker code of the attached PIN pad. Nothing in the
// system calls it; it answers under the same name as the reader probe.
#include "platform/export.h"

// Always 0; the code ("DC", "HD") is written only when a known pad is present
// (the caller's buffer, at least 3 bytes).
TVK_EXPORT int AutoGetProviderName(char* code);
