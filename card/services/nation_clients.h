#pragma once
// The card library's clients of the national trade service: the card
// cryptogram request and the online card check, both MZGeneralDeal calls
// with the business "CARD_AUTH". NationClient speaks LCYBNation (outpatient
// deployment, iceFlag "1"), DSNationClient LCYBDSNation (pharmacy, "0"); they
// differ only in the module and the suffix of their failure texts.
#include <string>

#include "DSNationTrade.h"
#include "NationTrade.h"
#include "card/services/deal_client.h"

namespace chip {

template <class Prx, class StringMap, class StatInfoSeq>
class CardCheckClient {
 public:
  // Failure texts end with suffix (code page 936). Reads NationMZDivide.Proxy
  // and Ice.NationDefault.Host from the service settings.
  explicit CardCheckClient(std::string suffix);

  // The operation's result, or -1 with errorText when the call did not complete.
  int MZGeneralDeal(const StringMap& request, StringMap& reply, StatInfoSeq& messages, std::string& errorText);

  // 0 with the cryptogram text in replyText, or -1 with errorText and the
  // reply's numeric Result in resultCode.
  int RequestCardCryptogram(const std::string& requestText, std::string& replyText, std::string& errorText,
                            int& resultCode);
  // 0 when the service confirms the card, or -1 as above.
  int VerifyCardOnline(const std::string& requestText, std::string& errorText, int& resultCode);

 private:
  int Business(const wchar_t* businessType, const wchar_t* businessId, const std::string& requestText,
               std::string* replyText, std::string& errorText, int& resultCode);

  std::string suffix_;
  DealClient<Prx, StringMap, StatInfoSeq> client_;
};

class NationClient
    : public CardCheckClient<LCYBNation::NationTradeInterfacePrx, LCYBNation::StringMap, LCYBNation::StatInfoSeq> {
 public:
  static NationClient& GetInstance();
  NationClient();
};

class DSNationClient : public CardCheckClient<LCYBDSNation::NationTradeInterfacePrx, LCYBDSNation::StringMap,
                                              LCYBDSNation::StatInfoSeq> {
 public:
  static DSNationClient& GetInstance();
  DSNationClient();
};

// A reply's Result as the service's code: an optional sign and decimal
// digits from the text's beginning (0 without), held to the int range.
int ResultCode(const std::string& text);

}  // namespace chip
