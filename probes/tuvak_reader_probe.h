#pragma once
// TuvakReaderProbe: the maker code of the attached card reader.
#include "platform/export.h"

// 0 and the code ("MW", "YC", "EP", "MH", "HD", "YT", "MT2", "T10", or
// "PCSC" when none of those is attached but pcscd lists a reader) in the
// caller's buffer (at least 5 bytes); -1 and the buffer untouched otherwise.
TVK_EXPORT int AutoGetProviderName(char* code);
