/*
 * Sends the card cryptogram request and the online card check along one path: Business builds the
 * envelope, the DealClient sends it, and the reply is judged and unpacked. Success needs both a
 * call result of 0 and a Result entry of "0". The template bodies are defined here, so other files
 * can link only to the two instantiations below.
 */
#include "card/services/nation_clients.h"

#include <climits>

#include "card/codecs.h"
#include "card/service_config.h"

namespace chip {

namespace {

DealSettings NationSettings() {
  const ServiceConfig config;
  return DealSettings{config.nationProxy, config.nationDefaultHost};
}

// An absent key reads as an empty text, so a reply without Result can never pass for "0".
template <class StringMap>
std::wstring Entry(const StringMap& map, const wchar_t* key) {
  auto it = map.find(key);
  return it == map.end() ? std::wstring() : it->second;
}

}  // namespace

// Reading stops at the first character that is no digit: "-12x" gives -12, and "x12" gives 0.
int ResultCode(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 after every digit keeps a long text from overflowing. The
    // limit is one above INT_MAX so that "-2147483648" still comes out exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  // Only a positive value can be too large here: "2147483648" becomes 2147483647.
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

template <class Prx, class StringMap, class StatInfoSeq>
CardCheckClient<Prx, StringMap, StatInfoSeq>::CardCheckClient(std::string suffix)
    // The national service's proxy goes under the property name the
    // settlement side uses for its outpatient service; the communicators are
    // separate.
    : suffix_(std::move(suffix)), client_("MZDivide.Proxy", NationSettings) {}

template <class Prx, class StringMap, class StatInfoSeq>
int CardCheckClient<Prx, StringMap, StatInfoSeq>::MZGeneralDeal(const StringMap& request, StringMap& reply,
                                                                StatInfoSeq& messages, std::string& errorText) {
  return client_.Deal(L"CARD_AUTH", request, reply, messages, errorText, -1);
}

template <class Prx, class StringMap, class StatInfoSeq>
int CardCheckClient<Prx, StringMap, StatInfoSeq>::Business(const wchar_t* businessType, const wchar_t* businessId,
                                                           const std::string& requestText, std::string* replyText,
                                                           std::string& errorText, int& resultCode) {
  const StringMap request = {{L"BusinessType", businessType},
                             {L"BusinessID", businessId},
                             {L"BusinessMessage", StringToWString(requestText)},
                             {L"AttachmentFlag", L"0"},
                             {L"Attachment", L""}};
  StringMap reply;
  StatInfoSeq messages;
  std::string clientText;
  const int result = MZGeneralDeal(request, reply, messages, clientText);
  // When the call did not complete, reply is still empty and clientText holds the client's failure
  // text.
  const std::wstring resultText = Entry(reply, L"Result");
  if (result != 0 || resultText != L"0") {
    // The service's last message takes the place of the client's own text. With ErrorInfo "A", a
    // last message "B" and the outpatient suffix, the caller gets "AB(门诊)".
    if (!messages.empty()) clientText = WStringToString(messages.back().text);
    errorText = WStringToString(Entry(reply, L"ErrorInfo")) + clientText + suffix_;
    // Written on this path only, and 0 when the reply has no Result, so callers must judge by the
    // return value and not by resultCode.
    resultCode = ResultCode(WStringToString(resultText));
    return -1;
  }
  if (replyText) *replyText = WStringToString(Entry(reply, L"BusinessMessage"));
  return 0;
}

template <class Prx, class StringMap, class StatInfoSeq>
int CardCheckClient<Prx, StringMap, StatInfoSeq>::RequestCardCryptogram(const std::string& requestText,
                                                                        std::string& replyText, std::string& errorText,
                                                                        int& resultCode) {
  return Business(L"028", L"1108-S-01", requestText, &replyText, errorText, resultCode);
}

template <class Prx, class StringMap, class StatInfoSeq>
int CardCheckClient<Prx, StringMap, StatInfoSeq>::VerifyCardOnline(const std::string& requestText,
                                                                   std::string& errorText, int& resultCode) {
  // The null pointer drops the reply's BusinessMessage: only the confirmation counts.
  return Business(L"015", L"1001-S-01", requestText, nullptr, errorText, resultCode);
}

// A further service module needs an instantiation of its own here, or its client will not link.
template class CardCheckClient<LCYBNation::NationTradeInterfacePrx, LCYBNation::StringMap, LCYBNation::StatInfoSeq>;
template class CardCheckClient<LCYBDSNation::NationTradeInterfacePrx, LCYBDSNation::StringMap,
                               LCYBDSNation::StatInfoSeq>;

NationClient& NationClient::GetInstance() {
  // Made on the first request for it, so a process that uses one of the two clients does not read
  // settings or make a communicator for the other.
  static NationClient instance;
  return instance;
}

NationClient::NationClient() : CardCheckClient(platform::WideToNarrow(L"(门诊)")) {}

DSNationClient& DSNationClient::GetInstance() {
  static DSNationClient instance;
  return instance;
}

DSNationClient::DSNationClient() : CardCheckClient(platform::WideToNarrow(L"(药店)")) {}

}  // namespace chip
