#include "printing/page_setup/print_config_document.h"

#include <libxml/xmlsave.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "platform/codepage.h"
#include "platform/file_replace.h"
#include "printing/stage.h"

using platform::Utf8ToAnsi;

namespace printing {
namespace {

// Runs `fn`; a failure comes out as stage + ":\r\n" + its text, or as the
// stage text alone when it has none.
template <class F>
void Wrapped(const char* stageUtf8, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    FailAnsi(Utf8ToAnsi(stageUtf8) + ":\r\n" + e.what());
  } catch (...) {
    Fail(stageUtf8);
  }
}

xmlNode* Required(xmlDoc* doc, const char* name) {
  xmlNode* e = xml::SelectNode(doc, L"root/" + platform::Utf8ToWide(name));
  if (!e) FailAnsi(Utf8ToAnsi("在打印配置文件中未找到\"") + name + Utf8ToAnsi("\"配置项目"));
  return e;
}

// The file is replaced in one step, so that a save that stops part-way (a
// full disk, a killed program) leaves the old file whole. It keeps the old
// file's access bits; a file reached through a link is replaced where it
// lies.
void Save(xmlDoc* doc, const std::wstring& path) {
  namespace fs = std::filesystem;
  // Written in the document's own encoding, as it was read.
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &text, &size, reinterpret_cast<const char*>(doc->encoding));
  std::unique_ptr<xmlChar, void (*)(void*)> owned(text, xmlFree);
  if (!text || size < 0) throw DomFailure{};

  std::error_code ec;
  fs::path target = platform::WideToUtf8(path);
  fs::path resolved = fs::canonical(target, ec);
  if (!ec) target = resolved;
  struct stat old {};
  const mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;

  if (!platform::ReplaceFile(target.string(), std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)), mode))
    throw DomFailure{};
}

void SetText(xmlNode* e, const std::string& narrow) { xml::SetText(e, platform::NarrowToWide(narrow)); }

}  // namespace

void PrintConfigDocument::LoadConfig(const std::wstring& file) {
  Wrapped("从磁盘文件读入打印配置时发生意外错误", [&] {
    path = file;
    xml::LoadXmlDocument(doc_, path, false);
    xmlDoc* d = doc_.get();
    xml::narrow::GetElementValue(Required(d, "Printer"), printer);
    xml::narrow::GetElementValue(Required(d, "InvoiceType"), invoiceType);
    xml::narrow::GetElementValue(Required(d, "PrintDetail"), printDetail);
    xmlNode* margin = Required(d, "Margin");
    xml::narrow::GetAttributeValue(margin, "Top", topMargin);
    xml::narrow::GetAttributeValue(margin, "Left", leftMargin);
    xml::narrow::GetElementValue(Required(d, "PageHeight"), pageHeight);
    if (!xml::SelectNode(d, L"root/v133_PageHeight")) {
      xml::SetText(xml::AppendElement(d, xmlDocGetRootElement(d), "v133_PageHeight"), L"1270");
      Save(d, path);
    }
    xml::narrow::GetElementValue(Required(d, "v133_PageHeight"), newPageHeight);
  });
}

void PrintConfigDocument::SaveConfig() {
  Wrapped("保存打印配置到磁盘文件时发生意外错误", [&] {
    xmlDoc* d = doc_.get();
    if (!d) throw DomFailure{};
    SetText(Required(d, "Printer"), printer);
    SetText(Required(d, "InvoiceType"), invoiceType);
    SetText(Required(d, "PrintDetail"), printDetail);
    xmlNode* margin = Required(d, "Margin");
    xml::SetAttribute(margin, L"Top", platform::NarrowToWide(topMargin));
    xml::SetAttribute(margin, L"Left", platform::NarrowToWide(leftMargin));
    SetText(Required(d, "v133_PageHeight"), newPageHeight);
    SetText(Required(d, "PageHeight"), pageHeight);
    Save(d, path);
  });
}

}  // namespace printing
