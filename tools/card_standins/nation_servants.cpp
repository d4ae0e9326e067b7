// Stand-ins for the national trade services of both deployments
// (LCYBNation::NationTradeInterface and LCYBDSNation::NationTradeInterface).
// The card library calls only MZGeneralDeal "CARD_AUTH": the card check
// ("015") is confirmed and the cryptogram request ("028") answered with the
// simulator's online key. The other operations give plain answers.

#include <sstream>

#include "DSNationTrade.h"
#include "NationTrade.h"
#include "card_standin.h"
#include "platform/codepage.h"
#include "tools/card_simulator/sim_config.h"

namespace standins {

namespace {

std::string Hex(const sim::Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

bool IsHex(const std::string& text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The answer of MZGeneralDeal, shared by both modules.
template <class StringMap, class StatInfoSeq>
int CardAuth(CardStandinServer& server, const char* service, const std::wstring& business, const StringMap& request,
             StringMap& reply, StatInfoSeq& messages) {
  NoteArgument("business", Utf8(business));
  for (const auto& [key, value] : request) NoteArgument("request." + Utf8(key), Utf8(value));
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
  if (auto scripted = server.replies().For(service, Utf8(businessType))) {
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
    std::lock_guard<std::mutex> lock(server.simulatorMutex());
    if (auto cryptogram = CardCryptogram(requestText, server.simulator().keys())) {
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

template <class Module>
class NationServant : public Module::NationTradeInterface {
 public:
  using StringMap = typename Module::StringMap;
  using StatInfoSeq = typename Module::StatInfoSeq;
  using Trade = typename Module::Trade;
  using Person = typename Module::Person;
  using ClientErrorInfo = typename Module::ClientErrorInfo;

  NationServant(CardStandinServer& server, const char* service) : server_(server), service_(service) {}

  std::wstring GetServerDateTime(const Ice::Current& c) override {
    server_.Track(c.con);
    return NowText();
  }
  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& state, StatInfoSeq& statInfos,
                       const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    state = 0;
    return Refused(r, statInfos, "GetPosState") ? r : 0;
  }
  Ice::Int GetVersion(std::wstring& version, const Ice::Current& c) override {
    server_.Track(c.con);
    version = L"3.3-standin";
    return 0;
  }
  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& message, const Ice::Current& c) override {
    server_.Track(c.con);
    message = L"OK";
    return 0;
  }
  Ice::Int GetPersonInfoNation(const std::wstring&, const Person& in, Person& out, StatInfoSeq& statInfos,
                               const Ice::Current& c) override {
    return Echo("GetPersonInfoNation", in, out, statInfos, c);
  }
  Ice::Int DivideNation(const Trade& in, Trade& out, StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("DivideNation", in, out, statInfos, c);
  }
  Ice::Int TradeNation(const Trade& in, Trade& out, StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("TradeNation", in, out, statInfos, c);
  }
  Ice::Int RefundmentTradeAllNation(const Trade& in, const std::wstring&, const Person&, Trade& out,
                                    StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RefundmentTradeAllNation", in, out, statInfos, c);
  }
  Ice::Int CommitTradeStateNation(const std::wstring&, const Person&, Ice::Int& state, StatInfoSeq& statInfos,
                                  const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    state = 0;
    return Refused(r, statInfos, "CommitTradeStateNation") ? r : 0;
  }
  Ice::Int TradeCheckNation(const std::wstring&, std::wstring& text2, std::wstring& text3, StatInfoSeq& statInfos,
                            const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    text2 = L"1";
    text3 = NowText();
    return Refused(r, statInfos, "TradeCheckNation") ? r : 0;
  }
  Ice::Int GetTradeNation(const std::wstring&, Trade& trade, StatInfoSeq& statInfos, const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    trade = Trade();
    return Refused(r, statInfos, "GetTradeNation") ? r : 0;
  }
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const StringMap& request,
                         StringMap& reply, StatInfoSeq& statInfos, const Ice::Current& c) override {
    server_.Track(c.con);
    return CardAuth(server_, service_, business, request, reply, statInfos);
  }

 protected:
  template <class T>
  int Echo(const char* op, const T& in, T& out, StatInfoSeq& statInfos, const Ice::Current& c) {
    server_.Track(c.con);
    int r = 0;
    out = T();
    if (Refused(r, statInfos, op)) return r;
    out = in;
    return 0;
  }

  CardStandinServer& server_;
  const char* service_;
};

struct NationModule {
  using NationTradeInterface = LCYBNation::NationTradeInterface;
  using StringMap = LCYBNation::StringMap;
  using StatInfoSeq = LCYBNation::StatInfoSeq;
  using Trade = LCYBNation::Trade;
  using Person = LCYBNation::Person;
  using ClientErrorInfo = LCYBNation::ClientErrorInfo;
};

struct DSNationModule {
  using NationTradeInterface = LCYBDSNation::NationTradeInterface;
  using StringMap = LCYBDSNation::StringMap;
  using StatInfoSeq = LCYBDSNation::StatInfoSeq;
  using Trade = LCYBDSNation::Trade;
  using Person = LCYBDSNation::Person;
  using ClientErrorInfo = LCYBDSNation::ClientErrorInfo;
};

// LCYBNation has the two partial-refund operations besides.
class FullNationServant : public NationServant<NationModule> {
 public:
  using NationServant::NationServant;
  Ice::Int RePartDivideNation(const std::wstring&, const LCYBNation::Trade& in, LCYBNation::Trade& out,
                              LCYBNation::StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RePartDivideNation", in, out, statInfos, c);
  }
  Ice::Int RePartTradeNation(const std::wstring&, const LCYBNation::Trade& in, LCYBNation::Trade& out,
                             LCYBNation::StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RePartTradeNation", in, out, statInfos, c);
  }
};

}  // namespace

std::optional<std::string> CardCryptogram(const std::string& requestText, const sim::KeyScheme& keys) {
  const std::string head = "<MAC>\n";
  if (requestText.rfind(head, 0) != 0) return std::nullopt;
  std::vector<std::string> fields;
  std::stringstream rest(requestText.substr(head.size()));
  std::string field;
  while (std::getline(rest, field, '|')) fields.push_back(field);
  static const size_t digits[] = {6, 26, 2, 32, 16, 16, 16, 16};
  if (fields.size() != 8) return std::nullopt;
  for (size_t i = 0; i < 8; ++i)
    if (!IsHex(fields[i], digits[i])) return std::nullopt;
  const sim::Bytes key = keys.OnlineKey(sim::FromHex(fields[3]));
  const sim::Bytes internal = sim::Sm4Encrypt(key, sim::FromHex(fields[4] + fields[5]));
  sim::Bytes external = sim::Sm4Encrypt(key, sim::FromHex(fields[6] + fields[7]));
  external.resize(32, 0);
  return Hex(internal) + "|" + Hex(external);
}

Ice::ObjectPtr MakeNationTradeServant(CardStandinServer& server) {
  return new FullNationServant(server, kNationTrade);
}

Ice::ObjectPtr MakeDSNationTradeServant(CardStandinServer& server) {
  return new NationServant<DSNationModule>(server, kDSNationTrade);
}

}  // namespace standins
