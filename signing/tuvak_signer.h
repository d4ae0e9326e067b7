#pragma once
// TuvakSigner: the card holder's PIN verification and change and the card
// signature of a trade, over the caller's APDU transport. Texts (msg, at
// least 128 bytes) are in code page 936.
#include "platform/export.h"

// Sends one command to the user card: 0x9000 success, another status word,
// or a negative reader code. The response data come without the status word.
typedef int (*ApduExchangeCallback)(const unsigned char* command, int commandLength,
                                    unsigned char* response, int* responseLength);

TVK_EXPORT int TuvakSignerSign(ApduExchangeCallback exchange, const unsigned char* data,
                               int dataLength, unsigned char* signature, int* signatureLength,
                               char* serial, char* msg);
TVK_EXPORT int TuvakSignerVerifySign(ApduExchangeCallback exchange, const unsigned char* data,
                                     int dataLength, const unsigned char* signature, char* msg);
TVK_EXPORT int TuvakSignerVerifyPin(ApduExchangeCallback exchange, char* msg);
TVK_EXPORT int TuvakSignerChangePin(ApduExchangeCallback exchange, char* msg);
