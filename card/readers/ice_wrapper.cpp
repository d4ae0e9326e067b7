#include "card/readers/ice_wrapper.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "card/readers/card_reader_base.h"
#include "platform/codepage.h"
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "support/ice_settings.h"
#include "support/status_words.h"

using platform::Utf8ToAnsi;

namespace chip {

const char kReaderServicePortKey[] = "SOFTWARE\\tuvak\\ReaderService";

namespace {
using platform::OutputDebugStringA;

// The client's own failure: the service did not answer as Device::Reader.
struct NoService {
  std::string text;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// The bytes of the service's text into the caller's buffer: the length the
// service reported must be what the text holds and what the buffer takes.
bool Deliver(const std::string& hex, int reported, unsigned char* out, int* outLength,
             std::string* error) {
  const int capacity = outLength ? *outLength : 0;
  if (reported < 0 || reported > capacity || !out) {
    *error = "reader service reported " + std::to_string(reported) + " bytes for a buffer of " +
             std::to_string(capacity);
    return false;
  }
  const int converted = HexToBuffer(hex, out, reported);
  if (converted != reported || HexToBuffer(hex, nullptr, 0x7FFFFFFF) != reported) {
    *error = "reader service reported " + std::to_string(reported) + " bytes and sent " +
             std::to_string(HexToBuffer(hex, nullptr, 0x7FFFFFFF));
    return false;
  }
  *outLength = reported;
  return true;
}
}  // namespace

int HexToBuffer(const std::string& text, unsigned char* out, int capacity) {
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    const int high = HexDigit(c);
    if (high < 0 || i + 1 >= text.size()) break;
    const int low = HexDigit(text[i + 1]);
    if (low < 0) break;
    if (out) {
      if (count >= capacity) break;
      out[count] = static_cast<unsigned char>(high << 4 | low);
    }
    ++count;
    i += 2;
  }
  return count;
}

void MyLogger::print(const std::string& message) { OutputDebugStringA(message); }
void MyLogger::trace(const std::string& category, const std::string& message) {
  OutputDebugStringA(category + message);
}
void MyLogger::warning(const std::string& message) { OutputDebugStringA(message); }
void MyLogger::error(const std::string& message) { OutputDebugStringA(message); }

IceWrapper& IceWrapper::GetInstance() {
  // Kept until the process ends (the card library does not release it at
  // unload); its communicator is destroyed with the static objects, as Ice
  // expects of every communicator.
  static IceWrapper instance;
  return instance;
}

IceWrapper::IceWrapper() {
  OutputDebugStringA("IceWrapper::IceWrapper");
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  // The fixed set, without the log redirections (Ice.UseSyslog, Ice.StdOut,
  // Ice.StdErr, Ice.LogFile): they would take over the host's own output.
  // Nothing here may make Ice print on the host's standard error either.
  data.properties->setProperty("Ice.ACM.Client.Timeout", "0");
  data.properties->setProperty("Ice.Trace.Network", "1");
  data.properties->setProperty("Ice.Trace.Locator", "1");
  data.properties->setProperty("Ice.Trace.Protocol", "1");
  data.properties->setProperty("Ice.Trace.Retry", "2");
  data.properties->setProperty("Ice.Warn.Connections", "1");
  data.properties->setProperty("Ice.Warn.Datagrams", "1");
  data.properties->setProperty("Ice.Warn.Dispatch", "2");
  // No Ice.BatchAutoFlush: the client sends no batches, and Ice 3.7 warns
  // about that deprecated property on the process's standard error.
  data.logger = new MyLogger;
  communicator_ = services::ice::MakeCommunicator(data);
}

IceWrapper::~IceWrapper() {
  OutputDebugStringA("IceWrapper::~IceWrapper");
  try {
    if (communicator_) communicator_->destroy();
  } catch (...) {
  }
}

int IceWrapper::GetRegPort(const char* valueName, std::string* text) {
  OutputDebugStringA("IceWrapper::GetRegPort");
  const auto key = platform::registry::Key::Open(platform::registry::Hive::LocalMachine,
                                                 kReaderServicePortKey);
  if (!key) return 0;
  const auto value = key->Query(valueName);
  if (!value) return 0;
  std::string read = value->Text();
  if (read.size() > 1023) read.resize(1023);
  if (text) *text = read.c_str();  // up to the first NUL, as the buffer held it
  return 1;
}

std::string IceWrapper::ProxyText() {
  std::string port;
  int number = kDefaultReaderServicePort;
  if (GetRegPort("Port", &port) && !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int value = std::stoi(port);
    if (value >= 1 && value <= 65535) number = value;
  }
  return "ReaderService:tcp -h 127.0.0.1 -p " + std::to_string(number);
}

namespace {
int callBoundForTesting = 0;
}  // namespace

void IceWrapper::SetCallBoundForTesting(int ms) { callBoundForTesting = ms; }

Device::ReaderPrx IceWrapper::GetReaderProxy() {
  OutputDebugStringA("IceWrapper::GetReaderProxy");
  const std::string text = ProxyText();
  // The text's -t, else the client's own bound. The endpoint time-out bounds
  // the connection, the invocation time-out the wait for each reply.
  int bound = services::ice::EndpointTimeout(text);
  if (bound <= 0) bound = callBoundForTesting > 0 ? callBoundForTesting : kReaderServiceCallBoundMs;
  Ice::ObjectPrx base =
      communicator_->stringToProxy(text)->ice_timeout(bound)->ice_invocationTimeout(bound);
  try {
    Ice::ConnectionPtr connection = base->ice_getConnection();
    if (connection) {
      OutputDebugStringA("ConnectionType:" + connection->type());
    } else {
      OutputDebugStringA("Connection collocated");
    }
  } catch (const Ice::LocalException& e) {
    OutputDebugStringA(std::string("Connection exception ") + e.what());
  }
  Device::ReaderPrx reader;
  try {
    reader = Device::ReaderPrx::checkedCast(base);
  } catch (...) {
    OutputDebugStringA(Utf8ToAnsi(u8"初始化通讯环境失败"));
  }
  if (!reader) throw NoService{Utf8ToAnsi(u8"初始化通讯环境失败")};
  return reader;
}

template <typename Call>
int IceWrapper::Guard(Call&& call, std::string* error, bool closing) {
  std::string& text = error ? *error : errorText_;
  try {
    return call(GetReaderProxy());
  } catch (const Ice::LocalException& e) {
    text = closing ? Utf8ToAnsi(u8"网络环境已释放") : std::string(e.what());
    return kIceCallFailed;
  } catch (const Ice::Exception& e) {
    text = e.what();
    return kIceCallFailed;
  } catch (const NoService& e) {
    text = e.text;
    return kIceNoService;
  } catch (...) {
    text = Utf8ToAnsi(u8"未知异常！");
    return kIceUnknownFailure;
  }
}

int IceWrapper::Ice_CardReader_Open(int* /*handle*/, const char* /*port*/) {
  return Guard([&](const Device::ReaderPrx& r) { return r->TvkCardReaderOpen(errorText_); },
               nullptr);
}

int IceWrapper::Ice_CardReader_Close(int /*handle*/) {
  OutputDebugStringA("IceWrapper::Ice_CardReader_Close");
  return Guard([&](const Device::ReaderPrx& r) { return r->TvkCardReaderClose(errorText_); },
               nullptr, true);
}

int IceWrapper::Ice_ICC_Reset(int /*handle*/, int slot, unsigned char* atr, int* atrLength) {
  atrHex_.clear();
  return Guard(
      [&](const Device::ReaderPrx& r) {
        int length = 0;
        lastResult_ = r->TvkICCReset(slot, atrHex_, length, errorText_);
        // A reset that gave no answer to reset has not reset the card.
        if (lastResult_ == 0 || lastResult_ == sw::kSuccess) {
          if (length <= 0) {
            errorText_ = "reader service reset gave no answer to reset";
            lastResult_ = kIceCallFailed;
          } else if (!Deliver(atrHex_, length, atr, atrLength, &errorText_)) {
            lastResult_ = kIceCallFailed;
          }
        }
        return lastResult_;
      },
      nullptr);
}

int IceWrapper::Ice_ICC_ApudCommand(int /*handle*/, int slot, const unsigned char* command,
                                    int commandLength, unsigned char* response,
                                    int* responseLength) {
  // The service takes commands of at most 299 bytes. The refusal is this
  // call's: its text must not be the previous call's.
  if (!command || commandLength < 0 || commandLength > kMaxServiceCommand) {
    errorText_ = "reader service takes commands of 0 to " + std::to_string(kMaxServiceCommand) +
                 " bytes, not " + std::to_string(command ? commandLength : -1);
    lastResult_ = kIceUnknownFailure;
    return lastResult_;
  }
  commandHex_ = HexOf(command, commandLength);
  responseHex_.clear();
  const int result = Guard(
      [&](const Device::ReaderPrx& r) {
        int length = 0;
        lastResult_ = r->TvkICCApudCommand(appId_, opId_, slot, commandHex_, commandLength,
                                           responseHex_, length, errorText_);
        if (length > 0 && !Deliver(responseHex_, length, response, responseLength, &errorText_))
          lastResult_ = kIceCallFailed;
        if (length <= 0 && responseLength) *responseLength = 0;
        return lastResult_;
      },
      nullptr);
  // The command may carry a PIN: it does not stay in the client.
  std::fill(commandHex_.begin(), commandHex_.end(), '0');
  return result;
}

int IceWrapper::Ice_ICC_PowerOff(int /*handle*/, int slot) {
  return Guard([&](const Device::ReaderPrx& r) { return r->TvkICCPowerOff(slot, errorText_); },
               nullptr);
}

int IceWrapper::Ice_ICC_CardInsert(int /*handle*/, int slot) {
  return Guard([&](const Device::ReaderPrx& r) { return r->TvkICCCardInsert(slot, errorText_); },
               nullptr);
}

int IceWrapper::Ice_AskAppOpId(int appId) {
  appId_ = appId;
  return Guard(
      [&](const Device::ReaderPrx& r) { return r->AskAppOpId(appId_, opId_, errorText_); },
      nullptr);
}

int IceWrapper::Ice_GetVerInfo(int /*handle*/, unsigned char* info, int capacity) {
  atrHex_.clear();
  return Guard(
      [&](const Device::ReaderPrx& r) {
        lastResult_ = r->TvkGetVerInfo(atrHex_, errorText_);
        if (lastResult_ == 0 && info) HexToBuffer(atrHex_, info, capacity);
        return lastResult_;
      },
      nullptr);
}

int IceWrapper::Ice_PrintInfo(int /*handle*/, const std::string& text) {
  return Guard([&](const Device::ReaderPrx& r) { return r->TvkPrintInfo(text, errorText_); },
               nullptr);
}

int IceWrapper::Ice_GetReaderInfo(int* value, std::string* text1, std::string* text2,
                                  std::string* error) {
  std::string ignored;
  std::string& err = error ? *error : ignored;
  int number = 0;
  std::string a, b;
  const int r = Guard(
      [&](const Device::ReaderPrx& p) { return p->GetReaderInfo(number, a, b, err); }, &err);
  if (value) *value = number;
  if (text1) *text1 = a;
  if (text2) *text2 = b;
  return r;
}

int IceWrapper::Ice_SetReaderInfo(int value, std::string text1, std::string text2,
                                  std::string* error) {
  std::string ignored;
  std::string& err = error ? *error : ignored;
  return Guard(
      [&](const Device::ReaderPrx& p) { return p->SetReaderInfo(value, text1, text2, err); },
      &err);
}

}  // namespace chip
