#pragma once
// The one call the card library makes of a central service: MZGeneralDeal
// with a business envelope. Each client has its own communicator, builds its
// proxy again and checks the type for every call, and closes the connection
// after every completed call, so that no connection stays open between the
// card library's rare calls.
#include <Ice/Ice.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/debug_output.h"
#include "support/ice_settings.h"

namespace chip {

// Failure texts of the card-side clients (narrow, code page 936).
std::string NoNetworkObjectText();      // 网络对象未建立，请检查配置选项！
std::string CallFailedText();           // 前置机调用失败
std::string CallFailedUnknownText();    // 前置机调用失败,未处理异常
// "前置机调用失败" and the Ice exception's printable description.
std::string CallFailedText(const Ice::Exception& e);

// The bound of a call (type check and operation) whose proxy text carries
// no -t: the central services' own bound, so that a hung service does not
// hold the card library for ever.
constexpr int kCardServiceCallBoundMs = 300000;

// The proxy text and default host of a service, read when a client is made.
struct DealSettings {
  std::string proxy;
  std::string host;
};

template <class Prx, class StringMap, class StatInfoSeq>
class DealClient {
 public:
  // proxyProperty names the Ice property that holds the proxy text. An
  // exception from settings() or from making the communicator leaves the
  // client without a communicator for good; every call then fails.
  // callBoundMs bounds each call when the proxy text gives no -t.
  DealClient(std::string proxyProperty, const std::function<DealSettings()>& settings,
             int callBoundMs = kCardServiceCallBoundMs)
      : proxyProperty_(std::move(proxyProperty)) {
    try {
      const DealSettings values = settings();
      Ice::InitializationData data;
      data.properties = Ice::createProperties();
      data.properties->setProperty(proxyProperty_, values.proxy);
      // With a -t the peer settings take the endpoint's time-out instead.
      if (services::ice::EndpointTimeout(values.proxy) <= 0)
        data.properties->setProperty(proxyProperty_ + ".InvocationTimeout", std::to_string(callBoundMs));
      data.properties->setProperty("Ice.Default.Host", values.host);
      data.properties->setProperty("Ice.MessageSizeMax", "64000");
      communicator_ = services::ice::MakeCommunicator(data, {proxyProperty_});
    } catch (...) {
      communicator_ = nullptr;
    }
  }

  // Destroyed with the library: Ice's threads must not outlive its code.
  ~DealClient() {
    if (!communicator_) return;
    try {
      communicator_->destroy();
    } catch (...) {
    }
  }
  DealClient(const DealClient&) = delete;
  DealClient& operator=(const DealClient&) = delete;

  // The operation's result when the call completed (reply entries added to
  // reply, an existing key keeping its value; the service's messages in
  // messages); failureCode with errorText set when it did not.
  int Deal(const std::wstring& businessName, const StringMap& request, StringMap& reply, StatInfoSeq& messages,
           std::string& errorText, int failureCode) {
    Ice::ObjectPrx base;
    try {
      if (communicator_) base = communicator_->propertyToProxy(proxyProperty_);
    } catch (const Ice::Exception& e) {  // a malformed proxy text
      errorText = CallFailedText(e);
      return failureCode;
    }
    if (!base) {
      errorText = NoNetworkObjectText();
      return failureCode;
    }
    try {
      proxy_ = Prx::checkedCast(base);
    } catch (const Ice::Exception& e) {
      errorText = CallFailedText(e);
      return failureCode;
    } catch (...) {
      errorText = CallFailedUnknownText();
      return failureCode;
    }

    int result = failureCode;
    try {
      StringMap answer;
      // A proxy the type check left empty fails here as a null handle.
      result = proxy_->MZGeneralDeal(businessName, std::wstring(), request, answer, messages);
      for (const auto& entry : answer) {
        reply.insert(entry);
        platform::OutputDebugStringW(entry.first + L"=" + entry.second);
      }
    } catch (const Ice::Exception& e) {
      result = failureCode;
      errorText = CallFailedText(e);
    } catch (...) {
      result = failureCode;
      errorText = CallFailedUnknownText();
    }
    CloseConnection(base);
    return result;
  }

 private:
  // Closes the connection of this call at once. Only a connection the call
  // has: none is opened just to be closed.
  void CloseConnection(const Ice::ObjectPrx& base) {
    try {
      Ice::ConnectionPtr connection = proxy_ ? proxy_->ice_getCachedConnection() : nullptr;
      if (!connection) connection = base->ice_getCachedConnection();
      if (connection) connection->close(Ice::ConnectionCloseForcefully);
    } catch (...) {
    }
  }

  std::string proxyProperty_;
  Ice::CommunicatorPtr communicator_;
  Prx proxy_;
};

}  // namespace chip
