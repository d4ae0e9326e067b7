/*
 * Makes the failure texts that DealClient reports, kept outside the template because they do not
 * depend on its type parameters.
 */
#include "card/services/deal_client.h"

namespace chip {

std::string NoNetworkObjectText() { return platform::WideToNarrow(L"网络对象未建立，请检查配置选项！"); }

std::string CallFailedText() { return platform::WideToNarrow(L"前置机调用失败"); }

std::string CallFailedUnknownText() { return platform::WideToNarrow(L"前置机调用失败,未处理异常"); }

std::string CallFailedText(const Ice::Exception& e) {
  std::ostringstream description;
  description << e;
  return CallFailedText() + description.str();
}

}  // namespace chip
