#pragma once
// The dispids and help strings of IPharmecy, in place of the type library:
// GetIDsOfNames answers from this table and hosts use it to name methods.
#include <string_view>

struct PharmecyMethodInfo {
  int dispid;
  std::u16string_view name;
  std::string_view helpString;  // UTF-8
};

inline constexpr PharmecyMethodInfo kPharmecyMethods[] = {
    {1, u"Open", "初始化读卡器"},
    {2, u"Close", "关闭读卡器"},
    {3, u"GetCardInfo", "读取卡片信息"},
    {4, u"InitPB6Env", "初始化PB6输入输出格式"},
    {5, u"RefundmentDivide_Drugstore", "退费分解"},
    {6, u"TuvakReceipt_Drugstore", "票据打印"},
    {7, u"GetPersonInfo_Drugstore", "获取个人信息"},
    {8, u"Divide_Drugstore", "费用分解"},
    {9, u"Trade_Drugstore", "门诊交易确认"},
    {10, u"CommitTradeState_Drugstore", "交易查询及回退函数"},
    {11, u"GetExRxInfo", "获取个人外配处方列表"},
    {12, u"CardInsertState", "是否插卡"},
    {13, u"GetDevIdAfterOpen", "打开读卡器之后获取设备句柄"},
    {14, u"GetDrugStoreID", "获取医院编码"},
    {15, u"GetPersonClass_Multimedia", "获取卡片类别信息（异地脱卡）"},
    {16, u"GetPersonInfoNation_Multimedia", "获取个人信息（异地脱卡）"},
    {17, u"DivideNation", "预结算（异地）"},
    {18, u"TradeNation", "结算（异地）"},
    {19, u"TuvakReceiptNation", "收据打印（异地）"},
    {20, u"RefundmentTradeAllNation", "退费（异地）"},
    {21, u"TradeCheckNation", "实时对账（异地）"},
    {22, u"CommitTradeStateNation", "交易回退（异地）"},
    {23, u"EXDivideNation", "预结算（异地外配处方）"},
    {24, u"GetPersonInfo_DSMultimedia", "脱卡项目获取个人信息（可用社保卡）"},
    {25, u"HISFinishedNotice", "门诊交易完成通知"},
};
