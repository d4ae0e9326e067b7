/*
 * Offers the settlement operations as noexcept methods over one typed proxy, with ServiceClient
 * supplying the connection and the failure handling. Inputs come first as const references or
 * plain numbers, outputs follow as references, and a message list, where there is one, comes last.
 * A caller checks the constructor's result, makes a call, and reads the outputs after checking the
 * return value.
 */
#pragma once
// Client of the outpatient settlement service (LCYB::MZDivide).

#include <string>

#include "Trade.h"
#include "services/service_client.h"

namespace services {

// The template arguments fix the proxy type, the message sequence that failures are written to,
// and a number particular to this client.
class MZDivideClient : public ServiceClient<LCYB::MZDividePrx, LCYB::StatInfoSeq, 2000> {
 public:
  // Names the property handed to the base class for this proxy; CountryDiagDivideClient has a
  // different one, so the two are configured separately.
  static constexpr const char* kProxyProperty = "MZDivide.Proxy";

  // data is taken by value and moved on, so a caller that needs its copy again keeps it by passing
  // an lvalue.
  MZDivideClient(Ice::InitializationData data, int& result, std::wstring& message) noexcept
      : ServiceClient(std::move(data), kProxyProperty, result, message) {}

  // An OLE Automation date, or -1.0 with the failure message in messages.
  double GetServerDateTime(LCYB::StatInfoSeq& messages) noexcept;
  // Sends the context {"ClientVersion": "20180101"}.
  int GetPersonRedList(const std::wstring& text1, int number1, const std::wstring& text2, int number2,
                       const std::wstring& text3, const std::wstring& text4, double amount1,
                       LCYB::RedListInfo& redlist, int& number3, double& amount2,
                       LCYB::StatInfoSeq& messages) noexcept;
  // Its failure message carries an additional advice text that the other operations do not have.
  int GetTreatment(const std::wstring& text1, const std::wstring& text2, LCYB::TreatmentSeq& treatments,
                   LCYB::StatInfoSeq& messages) noexcept;
  int DrugDivide(const LCYB::Trade& request, LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept;
  int ExRecipeDivide(const LCYB::Trade& request, LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept;
  // Sends the context {"SignVersion": "2"}.
  int RefundmentDivide(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                       const LCYB::Person& person, const LCYB::Treatment& treatment, LCYB::Trade& result,
                       LCYB::StatInfoSeq& messages) noexcept;
  // After a failed call amount1 and amount2 still hold what the caller put there, so they must not
  // be read as amounts of the commit.
  int CommitTrade(const std::wstring& tradeno, const std::wstring& certid, const std::wstring& sign,
                  const std::wstring& text1, double& amount1, double& amount2,
                  LCYB::StatInfoSeq& messages) noexcept;
  int WriteCardStatus(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                      LCYB::StatInfoSeq& messages) noexcept;
  // The operation has no message list; messages takes only the failure message.
  int CancelTrade(const std::wstring& text1, LCYB::StatInfoSeq& messages) noexcept;
  int ReTuvakReceipt(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                     LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept;
  int GetPosState(const std::wstring& text1, const std::wstring& text2, bool& flag1,
                  LCYB::StatInfoSeq& messages) noexcept;
  // On failure reply holds the failure text.
  int RecordClientErrorInfo(const LCYB::ClientErrorInfo& errorInfo, std::wstring& reply) noexcept;
  // Fetches the trade as the service holds it; PutStoredTradeKeys takes its original-trade keys
  // from such a trade.
  int GetTrade(const std::wstring& text1, const std::wstring& text2, LCYB::Trade& result,
               LCYB::StatInfoSeq& messages) noexcept;
  // One entry point for many businesses: business selects the operation, and both maps are keyed
  // by text, so a misspelt key is not caught by the compiler.
  int MZGeneralDeal(const std::wstring& business, const std::wstring& text1, const std::wstring& text2,
                    const LCYB::StringMap& request, LCYB::StringMap& reply, LCYB::StatInfoSeq& messages) noexcept;
  int SetTradeStateWithPersonalAccount(const std::wstring& tradeno, int tradestate, double amount1, double amount2,
                                       double amount3, LCYB::StatInfoSeq& messages) noexcept;
  // The operation has no message list; messages takes only the failure message.
  int ProcessCommonBizByXml(const std::wstring& business, const std::wstring& request, const std::wstring& text1,
                            std::wstring& reply, std::wstring& text2, LCYB::StatInfoSeq& messages) noexcept;
};

}  // namespace services
