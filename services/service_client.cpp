#include "services/service_client.h"

#include "platform/codepage.h"

namespace services {

const wchar_t kNoNetworkObject[] = L"网络对象未建立，请检查配置选项！";
const wchar_t kNoResponse[] = L"服务器没响应！";
const wchar_t kUnknownFailure[] = L"未知异常！";

std::wstring DescriptionText(const char* what) {
  std::wstring text = platform::NarrowToWide(what ? what : "", platform::CodePage::Ansi);
  if (!text.empty() && text.front() == L'\xFEFF') text.erase(0, 1);
  return text;
}

}  // namespace services
