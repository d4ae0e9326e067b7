#include "services/service_client.h"

#include <atomic>
#include <cstdlib>

#include "support/text_convert.h"


namespace services {

const wchar_t kNoNetworkObject[] = L"网络对象未建立，请检查配置选项！";
const wchar_t kNoResponse[] = L"服务器没响应！";
const wchar_t kUnknownFailure[] = L"未知异常！";

std::wstring DescriptionText(const char* what) { return StringToWString(what ? what : ""); }

CallOutcome OutcomeOfFailure(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const IceUtil::NullHandleException&) {
    return CallOutcome::NotSent;  // no proxy: nothing goes out
  } catch (const Ice::ConnectTimeoutException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::ConnectFailedException&) {
    return CallOutcome::NotSent;  // also ConnectionRefusedException
  } catch (const Ice::DNSException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::NoEndpointException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::EndpointParseException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::CommunicatorDestroyedException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::TwowayOnlyException&) {
    return CallOutcome::NotSent;
  } catch (const Ice::RequestFailedException&) {
    // The service answered that it has no such object or operation.
    return CallOutcome::NotSent;
  } catch (...) {
    // Time-outs, a connection lost after sending, an undecodable reply, a
    // failure raised by the service's run time while dispatching: the
    // request may have been acted on.
    return CallOutcome::Unknown;
  }
}

namespace {

int TimeoutFromEnvironment() noexcept {
  const char* text = std::getenv("TUVAK_TEST_INVOCATION_TIMEOUT_MS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return (*end == '\0' && ms > 0 && ms < 0x7fffffffL) ? static_cast<int>(ms) : 0;
}

std::atomic<int>& TimeoutOverride() noexcept {
  static std::atomic<int> value{TimeoutFromEnvironment()};
  return value;
}

}  // namespace

void OverrideInvocationTimeout(int ms) noexcept { TimeoutOverride() = ms > 0 ? ms : 0; }
int InvocationTimeoutOverride() noexcept { return TimeoutOverride(); }

}  // namespace services
