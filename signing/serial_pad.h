#pragma once
// The serial PIN pad: one port per process at 9600 baud, 8 data bits, no
// parity, one stop bit; reads return at once with what has arrived.
#include <string>

namespace serialkeys {

class SerialPinPad {
 public:
  static SerialPinPad& Instance();
  // Opens the device exclusively unless open already; false on any failure.
  bool Open(const std::string& port);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The whole command, or false.
  bool Write(const unsigned char* bytes, int length);
  // What has arrived, at most `capacity` bytes (0: nothing).
  int Read(unsigned char* buffer, int capacity);

 private:
  int fd_ = -1;
};

// Bytes to the pad.
constexpr unsigned char kAskPin[2] = {0x1B, 'M'};
constexpr unsigned char kAskAgain[2] = {0x1B, 'L'};
constexpr unsigned char kEndOfEntry = 0x83;

}  // namespace serialkeys
