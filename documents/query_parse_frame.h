#pragma once
// The frame the small input documents share: the illegal-character test of
// the whole text, the document and its `input`, and the one answer of every
// failure. A reader's exception carries its message; anything else gives the
// parser's own text.
#include <stdexcept>
#include <string>
#include <string_view>

#include "documents/xml_doc.h"
#include "platform/codepage.h"
#include "support/text_checks.h"
#include "support/text_convert.h"

namespace documents {

// A refusal of the parser itself (not of a reader).
struct QueryRefusal {
  std::string text;
};

[[noreturn]] inline void RefuseQuery(const wchar_t* text) { throw QueryRefusal{WStringToString(text)}; }

// `read` reads the fields of `input`; 0, or -1 with the reason in `message`.
template <class Read>
int ParseQuery(std::u16string_view text, std::string& message, const wchar_t* illegalMessage,
               const wchar_t* genericMessage, Read read) {
  if (HasIllegalChar(text)) {
    message = WStringToString(illegalMessage);
    return -1;
  }
  try {
    XMLDoc doc;
    if (!doc.LoadText(text)) RefuseQuery(L"无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!");
    read(doc, doc.FindChild(doc.GetRoot(), "input"));
    return 0;
  } catch (const QueryRefusal& refusal) {
    message = refusal.text;
  } catch (const std::exception& e) {
    message = e.what();
    if (message.empty()) message = WStringToString(genericMessage);
  } catch (...) {
    message = WStringToString(genericMessage);
  }
  return -1;
}

}  // namespace documents
