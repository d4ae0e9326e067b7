#pragma once
// TuvakReaderProbe: the maker code of the attached card reader.
#include "platform/export.h"

// The code of a PC/SC reader: at most three characters, as every code.
constexpr char kPcscProviderCode[] = "PC";

// 0 and the code ("MW", "YC", "EP", "MH", "HD", "YT", "MT2", "T10", or
// kPcscProviderCode when none of those is attached but pcscd lists a reader)
// in the caller's buffer (at least 4 bytes); -1 and the buffer untouched
// otherwise.
TVK_EXPORT int AutoGetProviderName(char* code);
