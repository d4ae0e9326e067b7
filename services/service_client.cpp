#include "services/service_client.h"

#include "support/text_convert.h"


namespace services {

const wchar_t kNoNetworkObject[] = L"网络对象未建立，请检查配置选项！";
const wchar_t kNoResponse[] = L"服务器没响应！";
const wchar_t kUnknownFailure[] = L"未知异常！";

std::wstring DescriptionText(const char* what) { return StringToWString(what ? what : ""); }

}  // namespace services
