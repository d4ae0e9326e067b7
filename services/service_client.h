#pragma once
// The frame shared by the settlement component's four service clients: each
// owns one communicator and one proxy made without contacting the service,
// and each method turns one remote call into a result and, on failure, one
// error message. Nothing leaves a client as an exception.

#include <Ice/Ice.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>
#include <tuple>
#include <utility>

#include "support/message_list.h"
#include "support/ice_settings.h"

namespace services {

extern const wchar_t kNoNetworkObject[];  // construction failed
extern const wchar_t kNoResponse[];       // follows the operation's name after an Ice exception
extern const wchar_t kUnknownFailure[];   // follows the operation's name after any other exception

// An exception description (narrow text in the ANSI code page) as wide text.
std::wstring DescriptionText(const char* what);

// What a remote call left behind. Answered: the service replied (its result
// says whether it acted). NotSent: the request never left, so the service
// cannot have acted. Unknown: the request may have reached the service and
// no reply was read (time-out, connection lost after sending, an undecodable
// reply): the service may or may not have acted.
enum class CallOutcome { Answered, NotSent, Unknown };

// The outcome a failed call's exception tells.
CallOutcome OutcomeOfFailure(const std::exception_ptr& failure) noexcept;

// Test seam: every service client made after this call bounds each call (and
// its connection) by ms milliseconds instead of its configured time-outs;
// 0 gives the configured ones back. Also taken at load from the environment
// value TUVAK_TEST_INVOCATION_TIMEOUT_MS, so that a test driving the
// component from another program can shorten the fixed waits.
void OverrideInvocationTimeout(int ms) noexcept;
int InvocationTimeoutOverride() noexcept;


// Runs call and returns its result. On an exception report gets the failure
// text and failure is returned: an Ice exception gives op, iceSuffix and its
// description; a standard exception its description alone; anything else op
// and kUnknownFailure. The catches are tried in this order (IceUtil::Exception
// derives from std::exception).
template <class R, class Call, class Report>
R GuardedCall(const wchar_t* op, const wchar_t* iceSuffix, R failure, Call&& call, Report&& report,
              CallOutcome* outcome = nullptr) noexcept {
  if (outcome) *outcome = CallOutcome::Answered;
  try {
    try {
      return call();
    } catch (const IceUtil::Exception& e) {
      if (outcome) *outcome = OutcomeOfFailure(std::current_exception());
      report(std::wstring(op) + iceSuffix + DescriptionText(e.what()));
    } catch (const std::exception& e) {
      if (outcome) *outcome = OutcomeOfFailure(std::current_exception());
      report(DescriptionText(e.what()));
    } catch (...) {
      if (outcome) *outcome = OutcomeOfFailure(std::current_exception());
      report(std::wstring(op) + kUnknownFailure);
    }
  } catch (...) {
    // Out of memory while reporting: the failure value alone has to do.
  }
  return failure;
}

// Calls call with fresh, value-initialised stand-ins for outs, in their
// order, and moves them into outs only once call returned: a reply that fails
// halfway through decoding leaves the caller's values as they were.
template <class Call, class... Outs>
auto WithFreshOuts(Call&& call, Outs&... outs) {
  std::tuple<Outs...> fresh{};
  auto result = std::apply(std::forward<Call>(call), fresh);
  std::apply([&](Outs&... values) { ((outs = std::move(values)), ...); }, fresh);
  return result;
}

// Base of the four clients. Proxy is the typed proxy handle, Messages the
// module's StatInfoSeq, Code the client's message code.
template <class Proxy, class Messages, int Code>
class ServiceClient {
 public:
  static constexpr int kMessageCode = Code;

  // The outcome of this client's last call.
  CallOutcome LastOutcome() const noexcept { return lastOutcome_; }

  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

 protected:
  // Builds the communicator from data and the proxy from proxyProperty. On
  // success result is 0 and message empty; otherwise result is -1 and
  // message kNoNetworkObject. Sends nothing to the service.
  ServiceClient(Ice::InitializationData data, const char* proxyProperty, int& result,
                std::wstring& message) noexcept {
    result = -1;
    try {
      communicator_ = ice::MakeCommunicator(std::move(data), {proxyProperty});
      base_ = communicator_->propertyToProxy(proxyProperty);
      if (base_) {
        if (const int ms = InvocationTimeoutOverride(); ms > 0)
          base_ = base_->ice_invocationTimeout(ms)->ice_timeout(ms);
        proxy_ = Proxy::uncheckedCast(base_);
        result = 0;
      }
    } catch (...) {
      result = -1;
    }
    try {
      if (result == 0)
        message.clear();
      else
        message = kNoNetworkObject;
    } catch (...) {
    }
  }

  ~ServiceClient() {
    if (communicator_) {
      try {
        communicator_->destroy();
      } catch (...) {
      }
    }
  }

  // The call of a method whose failure message goes to a message list.
  template <class R, class Call>
  R Invoke(const wchar_t* op, Messages& messages, R failure, Call&& call,
           const wchar_t* iceSuffix = kNoResponse) noexcept {
    return GuardedCall(
        op, iceSuffix, failure, std::forward<Call>(call),
        [&](std::wstring text) { AddError(static_cast<short>(Code), text, messages); }, &lastOutcome_);
  }

  // Invoke for a call with out-values: call gets fresh ones and the caller's
  // outs (often messages among them) change only after a whole reply.
  template <class Call, class... Outs>
  int InvokeWithOuts(const wchar_t* op, Messages& messages, Call&& call, Outs&... outs) noexcept {
    return Invoke(op, messages, -1, [&] { return WithFreshOuts(call, outs...); });
  }

  // The call of a method whose failure text replaces its reply text.
  template <class Call>
  int InvokeReplacingReply(const wchar_t* op, std::wstring& reply, Call&& call) noexcept {
    return GuardedCall(
        op, kNoResponse, -1, std::forward<Call>(call), [&](std::wstring text) { reply = std::move(text); },
        &lastOutcome_);
  }

  // The proxy with each call bounded by `bound` too (a caller with a
  // deadline of its own); empty when construction failed.
  Proxy BoundedBy(std::chrono::milliseconds bound) const {
    if (!proxy_) return proxy_;
    const int configured = proxy_->ice_getInvocationTimeout();
    const long long wanted = std::max<long long>(1, bound.count());
    const int ms = static_cast<int>(configured > 0 ? std::min<long long>(configured, wanted)
                                                   : std::min<long long>(wanted, INT_MAX));
    return Proxy::uncheckedCast(proxy_->ice_invocationTimeout(ms));
  }

  // Empty when construction failed: each call then fails at once with Ice's
  // null-handle exception, without network traffic.
  Proxy proxy_;
  Ice::CommunicatorPtr communicator_;
  Ice::ObjectPrx base_;
  CallOutcome lastOutcome_ = CallOutcome::Answered;
};

}  // namespace services
