// A stand-in PIN-pad kit for tests and the demo. Built once per kit name
// (HD_, DC_ or no prefix); some builds leave out an operation
// (PINPAD_NO_GETVER, PINPAD_NO_CANCEL) to stand for incomplete pad libraries.
//
// Its own CPU time for benchmarks: tools/reader_kit/kit_cpu.h.
//
// Its behaviour comes from the file named by TUVAK_PINPAD_SCRIPT, read at
// every call ("key=value" lines; keep it outside the folders under test, it
// holds the digits the holder "types"):
//   open, close, getver, clear, display  result codes (default 0)
//   identity=<text>     what GetVer reports (default: a genuine identity under
//                       the installation's check key)
//   width=<n>           display columns (default 20 for HD_, else 16)
//   pin=<digits>        the digits keyed (default 123456)
//   pin_result=<code>   result of the PIN read (default 0)
//   pin_delay_ms=<n>    the holder takes this long
//   pin_when=<path>     the holder keys once this file exists
//   pin_block=1         the read waits until it is cancelled
//   cancel_code=<code>  what a cancelled read returns (default -32)
//   trace=<path>        each call is appended here (never the digits)
//   port=<path>         the lock file standing for the pad's serial port
//                       (default: the script's path + ".port")
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "pin/keypad_identity.h"
#include "tools/pinpad_kit/pinpad_kit.h"
#include "tools/reader_kit/kit_cpu.h"

#define KIT_TEXT2(x) #x
#define KIT_TEXT(x) KIT_TEXT2(x)

namespace {

constexpr int kHandle = 7;

std::string ScriptPath() {
  const char* p = std::getenv("TUVAK_PINPAD_SCRIPT");
  return p ? p : "";
}

std::map<std::string, std::string> Script() {
  std::map<std::string, std::string> out;
  std::ifstream in(ScriptPath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

int Code(const std::map<std::string, std::string>& s, const char* key, int fallback) {
  auto it = s.find(key);
  return it == s.end() ? fallback : std::atoi(it->second.c_str());
}

void Trace(const std::map<std::string, std::string>& s, const std::string& text) {
  auto it = s.find("trace");
  if (it == s.end()) return;
  std::ofstream(it->second, std::ios::app) << KIT_TEXT(KIT_PREFIX) << text << "\n";
}

// Tells the trace when the library goes away, so a test can see that it was
// not unloaded while a call was still inside it.
__attribute__((destructor)) void Unloaded() { Trace(Script(), "Unloaded"); }

std::mutex mutex;
std::condition_variable cancelled;
bool cancelRequested = false;
int portFd = -1;

}  // namespace

TVK_EXPORT int KIT(Open)(int* handle, const char* port) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, std::string("Open ") + port);
  int r = Code(s, "open", 0);
  if (r != 0) return r;
  std::lock_guard<std::mutex> lock(mutex);
  std::string portPath = s.count("port") ? s["port"] : ScriptPath() + ".port";
  int fd = open(portPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -8;
  // The port can be held once: a connection never closed keeps it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    Trace(s, "Open refused: port busy");
    return -8;
  }
  portFd = fd;
  *handle = kHandle;
  return 0;
}

TVK_EXPORT int KIT(Close)(int handle) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "Close " + std::to_string(handle));
  std::lock_guard<std::mutex> lock(mutex);
  if (handle != kHandle || portFd < 0) return -10;
  close(portFd);
  portFd = -1;
  return Code(s, "close", 0);
}

#ifndef PINPAD_NO_GETVER
TVK_EXPORT int KIT(GetVer)(int handle, char* buffer) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "GetVer");
  int r = Code(s, "getver", 0);
  if (r != 0) return r;
  std::string id;
  if (s.count("identity")) {
    id = s["identity"];
  } else {
    std::string serial = "0123456789ABCDEF";
    auto check = pin::TripleDesHex(pin::KeypadCheckKey(), serial);
    id = serial + (check ? *check : std::string(16, '0')) + "20260101";
  }
  std::strncpy(buffer, id.c_str(), 99);
  return 0;
}
#endif

TVK_EXPORT int KIT(DisPlayStr)(int handle, int line, int column, const char* text) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "DisPlayStr " + std::to_string(line) + " " + std::to_string(column) + " [" + text + "]");
  int width = Code(s, "width", std::string(KIT_TEXT(KIT_PREFIX)) == "HD_" ? 20 : 16);
  if (static_cast<int>(std::strlen(text)) + column > width) return -33;
  return Code(s, "display", 0);
}

TVK_EXPORT int KIT(ClearLCD)(int handle) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "ClearLCD");
  return Code(s, "clear", 0);
}

TVK_EXPORT int KIT(GetPassword)(int handle, int mode, int timeoutSeconds, int length, char* buffer) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "GetPassword " + std::to_string(mode) + " " + std::to_string(timeoutSeconds) + " " +
               std::to_string(length));
  int cancelCode = Code(s, "cancel_code", -32);
  bool block = Code(s, "pin_block", 0) == 1;
  auto delay = std::chrono::milliseconds(Code(s, "pin_delay_ms", 0));
  const std::string when = s.count("pin_when") ? s["pin_when"] : "";
  std::unique_lock<std::mutex> lock(mutex);
  if (handle != kHandle || portFd < 0) return -10;
  cancelRequested = false;
  bool wasCancelled;
  if (block) {
    wasCancelled = (cancelled.wait(lock, [] { return cancelRequested; }), true);
  } else if (!when.empty()) {
    while (!cancelRequested && access(when.c_str(), F_OK) != 0)
      cancelled.wait_for(lock, std::chrono::milliseconds(10));
    wasCancelled = cancelRequested;
  } else {
    wasCancelled = cancelled.wait_for(lock, delay, [] { return cancelRequested; });
  }
  cancelRequested = false;
  lock.unlock();
  if (wasCancelled) {
    Trace(s, "GetPassword cancelled");
    return cancelCode;
  }
  int r = Code(s, "pin_result", 0);
  if (r != 0) return r;
  std::string digits = s.count("pin") ? s["pin"] : "123456";
  if (static_cast<int>(digits.size()) != length) return -31;
  // The kit writes the digits without a terminating zero.
  std::memcpy(buffer, digits.data(), digits.size());
  return 0;
}

#ifndef PINPAD_NO_CANCEL
TVK_EXPORT int KIT(CancelInputting)(int handle) {
  simkit::KitCpuTimer timer;
  auto s = Script();
  Trace(s, "CancelInputting");
  std::lock_guard<std::mutex> lock(mutex);
  cancelRequested = true;
  cancelled.notify_all();
  return 0;
}
#endif
