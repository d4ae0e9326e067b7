/*
 * Declares the typed calls of the QELN settlement service on top of the shared ServiceClient
 * frame. The constructor makes the communicator and proxy without network traffic, and the methods
 * then use that one proxy. They are noexcept: trouble during a call comes back as -1, or as the
 * text "-1" for GetServerDateTime, with one failure text in the message list or in reply.
 * LastOutcome then tells whether the service answered, cannot have acted, or may have acted.
 * Copying is disabled by the base, whose destructor destroys the communicator.
 */
#pragma once
// Client of the QELN settlement service (LCYBQELN::QELNInterface).

#include <chrono>
#include <string>

#include "QELNTrade.h"
#include "services/service_client.h"

namespace services {

// 2020 is the code given to AddError with each failure text. The last outcome is a plain member
// without a lock, so calls made on one object from several threads would mix up their outcomes.
class QELNDivideClient : public ServiceClient<LCYBQELN::QELNInterfacePrx, LCYBQELN::StatInfoSeq, 2020> {
 public:
  // The base looks the proxy up in data under this name. The constructor does not read kEndpoint,
  // so the proxy text has to be in data under this property; if it is absent, no proxy results and
  // result is -1.
  static constexpr const char* kProxyProperty = "QELNDivide.Proxy";
  // Fixed, not configurable.
  static constexpr const char* kEndpoint = "QELNDivide:tcp  -p 17007 -t 300000";

  // result and message are set on both paths: 0 with an empty text, or -1 with kNoNetworkObject.
  // After -1 the object may still be used and destroyed; its calls fail at once with outcome
  // NotSent.
  QELNDivideClient(Ice::InitializationData data, int& result, std::wstring& message) noexcept
      : ServiceClient(std::move(data), kProxyProperty, result, message) {}

  // The service's text, or "-1" with the failure message in messages.
  std::wstring GetServerDateTime(LCYBQELN::StatInfoSeq& messages) noexcept;
  // person is sent and result receives the answer. They may be the same object, as result is
  // assigned after the call has returned.
  int GetPersonRedList(const std::wstring& clientVersion, const std::wstring& buymode,
                       const std::wstring& drugstoreId, const LCYBQELN::Person& person, LCYBQELN::Person& result,
                       LCYBQELN::StatInfoSeq& messages) noexcept;
  int UpdateDiagPersonBase(const std::wstring& drugstoreId, const std::wstring& psamNo, const std::wstring& icNo,
                           const std::wstring& fundtype, const std::wstring& text1, const std::wstring& persontype,
                           const LCYBQELN::InHospInfo& inHospInfo, const LCYBQELN::ReferralInfo& referralInfo,
                           const LCYBQELN::TreatmentSeq& treatments, LCYBQELN::StatInfoSeq& messages) noexcept;
  int UpdateInhPersonBase(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                          const std::wstring& text4, const LCYBQELN::InhTreatmentYearInfoSeq& yearInfos,
                          const LCYBQELN::InhTreatmentCycInfo& cycleInfo, LCYBQELN::StatInfoSeq& messages) noexcept;
  // On -1 result is unchanged, so a Trade reused from an earlier call still shows the earlier
  // division.
  int DrugDivide(const LCYBQELN::Trade& request, LCYBQELN::Trade& result, LCYBQELN::StatInfoSeq& messages) noexcept;
  int ExRecipeDivide(const LCYBQELN::Trade& request, LCYBQELN::Trade& result,
                     LCYBQELN::StatInfoSeq& messages) noexcept;
  // Check LastOutcome after -1 before repeating a refund: NotSent means that the service cannot
  // have acted, Unknown that it may have.
  int RefundmentDivide(const LCYBQELN::Trade& request, const std::wstring& drugstoreId,
                       const std::wstring& tradeOperator, const LCYBQELN::Person& person, LCYBQELN::Trade& result,
                       LCYBQELN::StatInfoSeq& messages) noexcept;
  // Sends the context {"CardLessTradeDebug": cardLessTradeDebug}.
  int CommitTrade(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                  const std::wstring& text3, double& personcountaftersub, LCYBQELN::DigitalSign& digitalSign,
                  LCYBQELN::StatInfoSeq& messages, const std::string& cardLessTradeDebug) noexcept;
  int CheckAccount(const std::wstring& tradeno, std::wstring& text1, std::wstring& text2,
                   LCYBQELN::StatInfoSeq& messages) noexcept;
  // tradestate has no failure value of its own; it keeps what the caller stored in it.
  int CommitTradeState(const std::wstring& tradeno, const LCYBQELN::Person& person, int& tradestate,
                       LCYBQELN::StatInfoSeq& messages) noexcept;
  int CancelTrade(const std::wstring& tradeno, LCYBQELN::StatInfoSeq& messages) noexcept;
  // posState is an answer apart from the returned int: the int tells how the call went and may be
  // -1 while posState still holds an old value.
  int GetPosState(const std::wstring& drugstoreId, const std::wstring& psamNo, int& posState,
                  LCYBQELN::StatInfoSeq& messages) noexcept;
  // On failure reply holds the failure text.
  int RecordClientErrorInfo(const LCYBQELN::ClientErrorInfo& errorInfo, std::wstring& reply) noexcept;
  // The same call, waiting for the answer at most `bound`.
  int RecordClientErrorInfo(const LCYBQELN::ClientErrorInfo& errorInfo, std::wstring& reply,
                            std::chrono::milliseconds bound) noexcept;
  int GetTrade(const std::wstring& tradeno, const std::wstring& drugstoreId, LCYBQELN::Trade& result,
               LCYBQELN::StatInfoSeq& messages) noexcept;
  // request and reply may be one map, since the answer is decoded into a fresh one first.
  int MZGeneralDeal(const std::wstring& business, const std::wstring& drugstoreId, const std::wstring& text1,
                    const LCYBQELN::StringMap& request, LCYBQELN::StringMap& reply,
                    LCYBQELN::StatInfoSeq& messages) noexcept;
  int GetBriefTrade(const std::wstring& tradeno, LCYBQELN::Trade& result, LCYBQELN::StatInfoSeq& messages) noexcept;
  int GetCollectExRecipeInfo(const LCYBQELN::Person& person, LCYBQELN::EX2Trade& result,
                             LCYBQELN::StatInfoSeq& messages) noexcept;
  int RecorrectDivideResult(const std::wstring& tradeno, const std::wstring& verifyFlag, LCYBQELN::Trade& result,
                            LCYBQELN::StatInfoSeq& messages) noexcept;
};

}  // namespace services
