#include "services/nation_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read.

namespace services {

using namespace LCYBDSNation;

std::wstring NationDivideClient::GetServerDateTime(StatInfoSeq& statinfos) noexcept {
  return Invoke(L"GetServerDateTime", statinfos, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int NationDivideClient::GetPersonInfoNation(const std::wstring& text1, const Person& personin, Person& personout,
                                            StatInfoSeq& statinfos) noexcept {
  return Invoke(L"GetPersonInfoNation", statinfos, -1, [&] {
    Person outPerson = Person();
    StatInfoSeq outMessages;
    int r = proxy_->GetPersonInfoNation(text1, personin, outPerson, outMessages);
    personout = std::move(outPerson);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::DivideNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos) noexcept {
  return Invoke(L"DivideNation", statinfos, -1, [&] {
    Trade outTrade = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->DivideNation(tradein, outTrade, outMessages);
    tradeout = std::move(outTrade);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::TradeNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos) noexcept {
  return Invoke(L"TradeNation", statinfos, -1, [&] {
    Trade outTrade = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->TradeNation(tradein, outTrade, outMessages);
    tradeout = std::move(outTrade);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::RefundmentTradeAllNation(const Trade& tradein, const std::wstring& refundoperator,
                                                 const Person& person, Trade& tradeout,
                                                 StatInfoSeq& statinfos) noexcept {
  return Invoke(L"RefundmentTradeAllNation", statinfos, -1, [&] {
    Trade outTrade = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->RefundmentTradeAllNation(tradein, refundoperator, person, outTrade, outMessages);
    tradeout = std::move(outTrade);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::CommitTradeStateNation(const std::wstring& histradeno, const Person& person, int& tradestate,
                                               StatInfoSeq& statinfos) noexcept {
  return Invoke(L"CommitTradeStateNation", statinfos, -1, [&] {
    Ice::Int outState = 0;
    StatInfoSeq outMessages;
    int r = proxy_->CommitTradeStateNation(histradeno, person, outState, outMessages);
    tradestate = outState;
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::TradeCheckNation(const std::wstring& histradeno, std::wstring& checkflag,
                                         std::wstring& checkdate, StatInfoSeq& statinfos) noexcept {
  return Invoke(L"TradeCheckNation", statinfos, -1, [&] {
    std::wstring outFlag, outDate;
    StatInfoSeq outMessages;
    int r = proxy_->TradeCheckNation(histradeno, outFlag, outDate, outMessages);
    checkflag = std::move(outFlag);
    checkdate = std::move(outDate);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::GetTradeNation(const std::wstring& histradeno, Trade& tradeout,
                                       StatInfoSeq& statinfos) noexcept {
  return Invoke(L"GetTradeNation", statinfos, -1, [&] {
    Trade outTrade = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->GetTradeNation(histradeno, outTrade, outMessages);
    tradeout = std::move(outTrade);
    statinfos = std::move(outMessages);
    return r;
  });
}

int NationDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& text2,
                                      const StringMap& request, StringMap& reply, StatInfoSeq& statinfos) noexcept {
  return Invoke(L"MZGeneralDeal", statinfos, -1, [&] {
    StringMap outReply;
    StatInfoSeq outMessages;
    int r = proxy_->MZGeneralDeal(business, text2, request, outReply, outMessages);
    reply = std::move(outReply);
    statinfos = std::move(outMessages);
    return r;
  });
}

}  // namespace services
