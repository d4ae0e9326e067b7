/*
 * Picks a division name by which amounts are nonzero: 10 and 0 give "无自付", two zeros "未知分解类型".
 */
#include "documents/divide_type.h"

#include "support/text_convert.h"

std::string GetDivideTypeName(double covered, double selfPaid) {
  const wchar_t* name;
  if (covered != 0 && selfPaid == 0)
    name = L"无自付";
  else if (covered == 0 && selfPaid != 0)
    name = L"全自付";
  else if (covered != 0 && selfPaid != 0)
    name = L"有自付";
  else
    name = L"未知分解类型";
  return WStringToString(name);
}
