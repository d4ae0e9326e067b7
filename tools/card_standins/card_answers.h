#pragma once
// How the stand-ins answer the card library's service calls, whichever
// program serves them: the scripted MZGeneralDeal replies, the national
// service's "CARD_AUTH" (card check and cryptogram request) and the
// credential service in the card library's version of LCYBCountryEC. The
// server that hosts these answers gives them its scripted replies, the
// cryptogram of the simulated card and its connection tracking.

#include <Ice/Ice.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "standin_support.h"

namespace sim {
struct KeyScheme;
}

namespace standins {

// The credential service's identity, and the service part of its scripted
// replies' selectors.
inline constexpr const char* kCountryDivide = "CountryDivide";

// A scripted MZGeneralDeal answer: the result, the reply entries and the
// messages (code, text).
struct ScriptedReply {
  int result = 0;
  std::map<std::wstring, std::wstring> entries;
  std::vector<std::pair<int, std::wstring>> messages;
};

// Scripted answers by "<service>.<business>", the business being the
// business name for the credential service ("GET_HOSPCODE") and the
// envelope's BusinessType for the national services ("015", "028").
class ScriptedReplies {
 public:
  void Set(const std::string& selector, const ScriptedReply& reply);
  void Clear();
  std::optional<ScriptedReply> For(const std::string& service, const std::string& business) const;
  // A JSON file: {"<selector>": {"result": 0, "reply": {"Result": "12"},
  // "messages": [{"code": 12, "text": "M"}]}, ...} (texts in UTF-8).
  bool LoadFile(const std::string& path, std::string& error);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
};

// The institution code the credential stand-in hands out.
inline constexpr const wchar_t* kStandinHospCode = L"H0000001";

// The national service's answer to a cryptogram request text ("<MAC>\n" and
// eight hexadecimal fields), made with the simulator's online key: the
// card's internal-authentication answer over challenges 1 and 2, a
// separator, and the external-authentication cryptogram over challenges 4
// and 3 with 16 bytes of padding. Nothing when the text is malformed.
std::optional<std::string> CardCryptogram(const std::string& requestText, const sim::KeyScheme& keys);

// What the card-side answers need of the server that hosts them.
class CardServiceHost {
 public:
  virtual ~CardServiceHost() = default;
  virtual ScriptedReplies& replies() = 0;
  // CardCryptogram with the keys of the simulated card.
  virtual std::optional<std::string> Cryptogram(const std::string& requestText) = 0;
  // Called with every request's connection.
  virtual void Track(const Ice::ConnectionPtr& connection) = 0;
};

// The credential service in the card library's version, as a servant of
// that version's generated code.
Ice::ObjectPtr MakeCardCountryServant(CardServiceHost& host);

// Answers a request of the card library's version of the credential
// contract from its raw parameters with a servant MakeCardCountryServant
// made: false when the parameters are not exactly that version's.
bool AnswerCardCountryRequest(const Ice::ObjectPtr& servant, const std::vector<Ice::Byte>& inParams,
                              std::vector<Ice::Byte>& outParams, const Ice::Current& current);

// The national service's MZGeneralDeal as the card library uses it, in
// either module (LCYBNation, LCYBDSNation): "CARD_AUTH" with the card check
// ("015", confirmed for a "<CARD>" text) or the cryptogram request ("028",
// answered with the simulated card's keys); scripted replies by the
// envelope's BusinessType under `service` go first.
template <class StringMap, class StatInfoSeq>
int CardAuth(CardServiceHost& host, const char* service, const std::wstring& business, const StringMap& request,
             StringMap& reply, StatInfoSeq& messages) {
  NoteArgument("business", platform::WideToUtf8(business));
  for (const auto& [key, value] : request)
    NoteArgument("request." + platform::WideToUtf8(key), platform::WideToUtf8(value));
  auto message = [&messages](int code, const std::wstring& text) {
    typename StatInfoSeq::value_type info;
    info.level = 2;
    info.code = static_cast<decltype(info.code)>(code);
    info.text = text;
    messages.push_back(info);
  };
  int r = 0;
  if (Refused(r, messages, "MZGeneralDeal")) return r;
  auto type = request.find(L"BusinessType");
  const std::wstring businessType = type == request.end() ? std::wstring() : type->second;
  if (auto scripted = host.replies().For(service, platform::WideToUtf8(businessType))) {
    reply.insert(scripted->entries.begin(), scripted->entries.end());
    for (const auto& [code, text] : scripted->messages) message(code, text);
    return scripted->result;
  }
  if (business != L"CARD_AUTH") {
    message(9002, L"替身服务不认识的业务 " + business);
    return 1;
  }
  auto text = request.find(L"BusinessMessage");
  const std::string requestText = text == request.end() ? std::string() : platform::WideToNarrow(text->second);
  if (businessType == L"015" && requestText.rfind("<CARD>\n", 0) == 0) {
    reply[L"Result"] = L"0";
    reply[L"ErrorInfo"] = L"";
    return 0;
  }
  if (businessType == L"028") {
    if (auto cryptogram = host.Cryptogram(requestText)) {
      reply[L"Result"] = L"0";
      reply[L"ErrorInfo"] = L"";
      reply[L"BusinessMessage"] = platform::NarrowToWide(*cryptogram);
      return 0;
    }
  }
  reply[L"Result"] = L"1";
  reply[L"ErrorInfo"] = L"报文格式错误";
  return 0;
}

}  // namespace standins
