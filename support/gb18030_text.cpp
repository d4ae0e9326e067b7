/*
 * Decodes through the platform's converter, stopping at the first zero byte.
 */
#include "support/gb18030_text.h"

#include "platform/codepage.h"

std::wstring Gb18030ToWString(const std::string& text) {
  return platform::NarrowToWide(std::string_view(text.c_str()), platform::CodePage::Gb18030);
}
