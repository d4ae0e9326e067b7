// The receipts of finished trades, local (QELN) and off-site: the trade is
// fetched again from its service and handed to the receipt data with the
// HIS's invoice number.
#include "support/message_list.h"
#include "support/text_convert.h"
#include "engine/trade_base.h"
#include "receipt_data/local_receipt_data.h"
#include "receipt_data/nation_receipt_data.h"

namespace {

constexpr wchar_t kTradeNotFinished[] = L"该笔交易未成功，不能进行打印操作。";
constexpr wchar_t kOldReceiptForm[] = L"根据相关规定，门诊费用医保结算将不再打印2013年以前版本的结算票据！";
// A trade the service holds with a lower status has not been confirmed.
constexpr int kFinishedTradeState = 3;
constexpr int kFinishedNationTradeState = 2;
// The printing library printed nothing (the receipt form is retired).
constexpr int kNothingPrinted = -99;

}  // namespace

void TradeBase::TuvakReceipt_Drugstore(const std::string& version) {
  if (deviceOpened == 0) {
    AddError(5007, kOpenFirst, messages);
    personRead = 0;
    resultState = 4;
    return;
  }
  messages.clear();
  if (qelnClient->GetTrade(StringToWString(receiptHisTradeNo), StringToWString(drugStoreId), qelnReceiptTrade,
                           qelnMessages) != 0) {
    CopyStatInfos(messages, qelnMessages);
    resultState = 4;
    return;
  }
  if (qelnReceiptTrade.tradestate < kFinishedTradeState) {
    resultMessage = WStringToString(kTradeNotFinished);
    resultState = 1;
    return;
  }
  // The receipt carries the HIS's own invoice number.
  qelnReceiptTrade.feeno = StringToWString(receiptInvoiceNo);

  const receipt_data::LocalReceiptTexts texts{version, invoiceRangeFrom, invoiceRangeTo, receiptBusinessInfo,
                                              receiptHospType};
  const int printed = receipt_data::PrintLocalReceipt(qelnReceiptTrade, texts, resultMessage, detailReprintFlag);
  resultState = printed == 0 ? 2 : 5;
}

void TradeBase::TuvakReceiptNation(const std::string& version) {
  nationMessages.clear();
  LCYBDSNation::Trade trade = LCYBDSNation::Trade();
  if (nationClient->GetTradeNation(StringToWString(receiptHisTradeNo), trade, nationMessages) != 0) {
    resultState = 4;
    return;
  }
  if (trade.tradestate < kFinishedNationTradeState) {
    resultMessage = WStringToString(kTradeNotFinished);
    resultState = 1;
    return;
  }
  trade.feeno = StringToWString(receiptInvoiceNo);

  const receipt_data::NationReceiptTexts texts{version,         std::string(),   receiptBusinessInfo,
                                               receiptHospType, receiptFeeCode, receiptOutpatientNo};
  const int printed = printNationReceipt(trade, texts, resultMessage, detailReprintFlag);
  if (printed == 0) {
    resultState = 2;
    return;
  }
  if (printed == kNothingPrinted) resultMessage += WStringToString(kOldReceiptForm);
  resultState = 5;
}
