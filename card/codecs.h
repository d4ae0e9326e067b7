#pragma once
// Value codecs of the card's byte layouts: BCD integers, amounts and dates,
// binary counters, hexadecimal and the text conversions. `n` is the field
// length in bytes; every packer writes exactly n bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace chip {

// Decimal digits in BCD, left-aligned, the bytes after them 0xFF. Throws
// CardException(-1) when the value is negative or needs more than n bytes.
void IntToBcd(int value, unsigned char* buffer, int n);
// The bytes that are not 0xFF are counted and read as base-100 digits.
int BcdToInt(const unsigned char* bytes, int n);

// The amount in cents as 2n BCD digits, right-aligned. Throws
// CardException(-1) when it is negative or does not fit.
void AmountToBcd(double amount, unsigned char* buffer, int n);
double BcdToAmount(const unsigned char* bytes, int n);

// 4 bytes YYYYMMDD and 7 bytes YYYYMMDDhhmmss; an invalid card value reads as 0.0.
void DateToBcd(double date, unsigned char* buffer);
double BcdToDate(const unsigned char* bytes);
void DateTimeToBcd(double date, unsigned char* buffer);
double BcdToDateTime(const unsigned char* bytes);

// Big-endian binary counter, left-aligned, the rest zero.
void IntToBinary(int value, unsigned char* buffer, int n);
int BinaryToInt(const unsigned char* bytes, int n);

// The holder's sex in EF06 record 0A is one digit character. Cards written
// by older issuing tools hold the value itself (a byte 0x00 to 0x09): both
// read as the digit's value; any other byte gives `fallback`.
int SexCodeOf(unsigned char stored, int fallback);
// The byte written for a sex code: its digit character; false for a code
// that is not one decimal digit.
bool SexByteOf(int sex, unsigned char* stored);

std::string BytesToHex(const unsigned char* bytes, int n);
std::vector<unsigned char> HexToBytes(const std::string& text);
void XorBlock(const unsigned char* a, const unsigned char* b, unsigned char* out);

// Code page 936 to wide text and back; a leading U+FEFF is dropped.
std::wstring CharToWString(const char* text);
std::wstring StringToWString(const std::string& text);
std::string WCharToString(const wchar_t* text);
std::string WStringToString(const std::wstring& text);

}  // namespace chip
