/*
 * Binds the shared ServiceClient frame to the national settlement proxy, so one object owns one
 * communicator and one typed proxy. Construction sends nothing: result and message tell whether
 * the proxy could be made, and a call on an object without one cannot reach the service. Each
 * method stands for one remote operation, with inputs by const reference and answers through the
 * reference parameters. The outcome of the last call stays in the base until the next one replaces
 * it.
 */
#pragma once
// Client of the off-site (national) settlement service
// (LCYBDSNation::NationTradeInterface).

#include <string>

#include "DSNationTrade.h"
#include "services/service_client.h"

namespace services {

// 1912 becomes kMessageCode, the code that the base's Invoke passes to AddError with each failure
// text.
class NationDivideClient
    : public ServiceClient<LCYBDSNation::NationTradeInterfacePrx, LCYBDSNation::StatInfoSeq, 1912> {
 public:
  static constexpr const char* kProxyProperty = "NationDivide.Proxy";

  // data is taken by value and moved into the base, which builds the communicator from it. A
  // failure there shows as result -1, not as an exception.
  NationDivideClient(Ice::InitializationData data, int& result, std::wstring& message) noexcept
      : ServiceClient(std::move(data), kProxyProperty, result, message) {}

  // The service's text, or "-1" with the failure message in statinfos.
  std::wstring GetServerDateTime(LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int GetPersonInfoNation(const std::wstring& text1, const LCYBDSNation::Person& personin,
                          LCYBDSNation::Person& personout, LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int DivideNation(const LCYBDSNation::Trade& tradein, LCYBDSNation::Trade& tradeout,
                   LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int TradeNation(const LCYBDSNation::Trade& tradein, LCYBDSNation::Trade& tradeout,
                  LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int RefundmentTradeAllNation(const LCYBDSNation::Trade& tradein, const std::wstring& refundoperator,
                               const LCYBDSNation::Person& person, LCYBDSNation::Trade& tradeout,
                               LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int CommitTradeStateNation(const std::wstring& histradeno, const LCYBDSNation::Person& person, int& tradestate,
                             LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int TradeCheckNation(const std::wstring& histradeno, std::wstring& checkflag, std::wstring& checkdate,
                       LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int GetTradeNation(const std::wstring& histradeno, LCYBDSNation::Trade& tradeout,
                     LCYBDSNation::StatInfoSeq& statinfos) noexcept;
  int MZGeneralDeal(const std::wstring& business, const std::wstring& text2, const LCYBDSNation::StringMap& request,
                    LCYBDSNation::StringMap& reply, LCYBDSNation::StatInfoSeq& statinfos) noexcept;
};

}  // namespace services
