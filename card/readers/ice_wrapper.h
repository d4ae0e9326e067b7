#pragma once
// The process-wide client of the local reader service (Device::Reader): one
// communicator, a proxy made anew for every call from the port in the
// registry, and one guarded method per operation that turns bytes into
// hexadecimal text and back and every failure into a result and errorText.
#include <Ice/Ice.h>

#include <string>

#include "ReaderIce.h"

namespace chip {

// Results of the client's own failures.
constexpr int kIceCallFailed = -600;     // any Ice exception
constexpr int kIceNoService = -601;      // the service did not answer as Device::Reader
constexpr int kIceUnknownFailure = -602;  // also a command the service cannot take

// The longest command the service takes, in bytes.
constexpr int kMaxServiceCommand = 299;

// The bound of every call to the service (connection, type check and
// operation) when its proxy text carries no -t: a hung service must not
// hold a reset or a card command for ever.
constexpr int kReaderServiceCallBoundMs = 60000;

// The registry key whose value `Port` gives the service's port.
extern const char kReaderServicePortKey[];
constexpr int kDefaultReaderServicePort = 18606;

// The Ice logger of the client: everything goes to the debugger output.
class MyLogger : public Ice::Logger {
 public:
  void print(const std::string& message) override;
  void trace(const std::string& category, const std::string& message) override;
  void warning(const std::string& message) override;
  void error(const std::string& message) override;
  std::string getPrefix() override { return std::string(); }
  Ice::LoggerPtr cloneWithPrefix(const std::string&) override { return new MyLogger; }
};

class IceWrapper {
 public:
  // The one instance, made on first use and kept until the process ends.
  // Throws what the communicator's creation throws (the next call tries again).
  static IceWrapper& GetInstance();

  int Ice_CardReader_Open(int* handle, const char* port);
  int Ice_CardReader_Close(int handle);
  // `atrLength`/`responseLength` give the caller's capacity on entry.
  int Ice_ICC_Reset(int handle, int slot, unsigned char* atr, int* atrLength);
  int Ice_ICC_ApudCommand(int handle, int slot, const unsigned char* command, int commandLength,
                          unsigned char* response, int* responseLength);
  int Ice_ICC_PowerOff(int handle, int slot);
  int Ice_ICC_CardInsert(int handle, int slot);
  int Ice_AskAppOpId(int appId);
  // `info` holds `capacity` bytes.
  int Ice_GetVerInfo(int handle, unsigned char* info, int capacity);
  int Ice_PrintInfo(int handle, const std::string& text);
  int Ice_GetReaderInfo(int* value, std::string* text1, std::string* text2, std::string* error);
  int Ice_SetReaderInfo(int value, std::string text1, std::string text2, std::string* error);

  // The port setting: 1 and the text when the value exists, else 0.
  static int GetRegPort(const char* valueName, std::string* text);
  // "ReaderService:tcp -h 127.0.0.1 -p <port>": the setting when it is a
  // port number, else 18606; the service is only ever asked on this machine.
  static std::string ProxyText();
  // Replaces kReaderServiceCallBoundMs (0: back to it).
  static void SetCallBoundForTesting(int ms);

  const std::string& errorText() const { return errorText_; }
  int opId() const { return opId_; }
  int appId() const { return appId_; }
  int lastResult() const { return lastResult_; }

 private:
  IceWrapper();
  ~IceWrapper();
  Device::ReaderPrx GetReaderProxy();
  // Runs one remote call with the failure mapping of every method.
  template <typename Call>
  int Guard(Call&& call, std::string* error, bool closing = false);

  std::string errorText_;
  Ice::CommunicatorPtr communicator_;
  std::string atrHex_;
  std::string commandHex_;
  std::string responseHex_;
  int lastResult_ = 0;
  int opId_ = 0;
  int appId_ = 9;
};

// Hexadecimal text as the service gives it: pairs while the first of a pair
// is a hexadecimal digit, spaces, CR and LF between pairs skipped, anything
// else ends it. At most `capacity` bytes are written; returns the count.
int HexToBuffer(const std::string& text, unsigned char* out, int capacity);

}  // namespace chip
