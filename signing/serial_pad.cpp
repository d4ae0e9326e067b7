/*
 * Holds the process's single connection to the pad and moves raw bytes over a terminal device.
 * Open must succeed before Write and Read do anything: both test fd_, which stays -1 until the
 * line is fully set up. The device is non-blocking, so Write waits by itself in short sleeps, and
 * Read returns 0 when nothing has come.
 */
#include "signing/serial_pad.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace serialkeys {

SerialPinPad& SerialPinPad::Instance() {
  static SerialPinPad pad;
  return pad;
}

bool SerialPinPad::Open(const std::string& port) {
  // An open pad stays on its first device; the port argument is ignored until Close.
  if (fd_ >= 0) return true;
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios tio{};
  if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;  // a read returns at once
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void SerialPinPad::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool SerialPinPad::Write(const unsigned char* bytes, int length) {
  if (fd_ < 0 || length <= 0) return false;
  int done = 0;
  // Bounds the wait on a line that takes no bytes: 100 rounds of 3 ms give up after about 0.3 s.
  for (int spins = 0; done < length && spins < 100; ++spins) {
    const ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(length - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      usleep(3000);  // about 3 ms a byte at 9600 baud
    }
  }
  if (done == length) tcdrain(fd_);
  return done == length;
}

int SerialPinPad::Read(unsigned char* buffer, int capacity) {
  if (fd_ < 0 || capacity <= 0) return 0;
  const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(capacity));
  // A read error gives 0 as well, so the caller sees it as silence.
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace serialkeys
