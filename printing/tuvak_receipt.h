#pragma once
// The export of the receipt printing library TuvakReceipt.
#include "platform/export.h"

// Prints one receipt from its print-data document (UTF-16, zero-terminated)
// with the layout files beside the library and the print settings of the
// outpatient (selector 0) or the pharmacy section. 0 printed, -99 nothing to
// print, -1 failed with the text (code page 936) in `message`.
TVK_EXPORT int TuvakReceiptAndDetail(const char16_t* printData, char* message, int messageSize, int* out,
                                     int selector);
