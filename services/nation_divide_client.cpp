/*
 * Passes the off-site trade operations on to the LCYBDSNation proxy and turns failures into return
 * values and messages. Each operation with outputs lists the caller's references after the lambda,
 * and the pack carries them to the proxy behind the inputs. statinfos is given twice in those
 * calls, once to receive a failure and once as the operation's last out value.
 */
#include "services/nation_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read (WithFreshOuts).

namespace services {

using namespace LCYBDSNation;

std::wstring NationDivideClient::GetServerDateTime(StatInfoSeq& statinfos) noexcept {
  // The failure value is the text "-1", not a number as in MZDivideClient, so callers compare
  // strings.
  return Invoke(L"GetServerDateTime", statinfos, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int NationDivideClient::GetPersonInfoNation(const std::wstring& text1, const Person& personin, Person& personout,
                                            StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"GetPersonInfoNation", statinfos,
      [&](auto&... outs) { return proxy_->GetPersonInfoNation(text1, personin, outs...); }, personout, statinfos);
}

// tradein stays untouched and the divided trade arrives in tradeout, which keeps its earlier
// content if the call fails.
int NationDivideClient::DivideNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"DivideNation", statinfos, [&](auto&... outs) { return proxy_->DivideNation(tradein, outs...); }, tradeout,
      statinfos);
}

int NationDivideClient::TradeNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"TradeNation", statinfos, [&](auto&... outs) { return proxy_->TradeNation(tradein, outs...); }, tradeout,
      statinfos);
}

// Three inputs precede the outs: the trade, the operator of the refund and the person. The refund
// comes back as a trade of its own in tradeout.
int NationDivideClient::RefundmentTradeAllNation(const Trade& tradein, const std::wstring& refundoperator,
                                                 const Person& person, Trade& tradeout,
                                                 StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"RefundmentTradeAllNation", statinfos,
      [&](auto&... outs) { return proxy_->RefundmentTradeAllNation(tradein, refundoperator, person, outs...); },
      tradeout, statinfos);
}

// tradestate is an output although it is a plain int; after a failure it still has the caller's
// value and says nothing about the trade.
int NationDivideClient::CommitTradeStateNation(const std::wstring& histradeno, const Person& person, int& tradestate,
                                               StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"CommitTradeStateNation", statinfos,
      [&](auto&... outs) { return proxy_->CommitTradeStateNation(histradeno, person, outs...); }, tradestate,
      statinfos);
}

// checkflag and checkdate are both texts, so their order in the pack alone decides which gets
// which.
int NationDivideClient::TradeCheckNation(const std::wstring& histradeno, std::wstring& checkflag,
                                         std::wstring& checkdate, StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"TradeCheckNation", statinfos, [&](auto&... outs) { return proxy_->TradeCheckNation(histradeno, outs...); },
      checkflag, checkdate, statinfos);
}

int NationDivideClient::GetTradeNation(const std::wstring& histradeno, Trade& tradeout,
                                       StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"GetTradeNation", statinfos, [&](auto&... outs) { return proxy_->GetTradeNation(histradeno, outs...); },
      tradeout, statinfos);
}

// Takes one text less than the method of the same name in MZDivideClient, so argument lists cannot
// be carried over between the two.
int NationDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& text2,
                                      const StringMap& request, StringMap& reply, StatInfoSeq& statinfos) noexcept {
  return InvokeWithOuts(
      L"MZGeneralDeal", statinfos,
      [&](auto&... outs) { return proxy_->MZGeneralDeal(business, text2, request, outs...); }, reply, statinfos);
}

}  // namespace services
