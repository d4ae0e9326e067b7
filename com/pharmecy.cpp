#include "com/pharmecy.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/call_log.h"
#include "support/pharmecy_config.h"
#include "com/pharmecy_dispids.h"
#include "support/text_convert.h"
#include "documents/codec.h"
#include "platform/codepage.h"
#include "platform/com_runtime/bstr.h"

HRESULT CPharmecy::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return platform::com::ComObject<CPharmecy>::CreateInstance(outer, riid, ppv);
}

HRESULT CPharmecy::FinalConstruct() {
  try {
    PharmecyConfig config;
    versionText = config.SystemVar;
    tradeFileLog = config.TradeFileLog;
  } catch (...) {
    versionText = "1.00.0000";
    tradeFileLog = "0";
  }
  try {
    tradeBase = CreateTradeEngine();
  } catch (...) {
    // No engine: every method answers that the component must be made anew.
    tradeBase.reset();
  }
  pb6Flag = 0;
  queryBuyMode = 0;
  divideBuyMode = 0;
  try {
    InitLog();
  } catch (...) {
  }
  return S_OK;
}

void CPharmecy::FinalRelease() { CloseLog(); }

void* CPharmecy::InterfaceFor(REFIID riid) {
  if (riid == IID_IPharmecy || riid == IID_IDispatch) return static_cast<IPharmecy*>(this);
  if (riid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT CPharmecy::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IPharmecy ? S_OK : S_FALSE; }

HRESULT CPharmecy::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;  // no type library on this platform
  return S_OK;
}

HRESULT CPharmecy::GetTypeInfo(UINT, uint32_t, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

namespace {
bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

HRESULT CPharmecy::GetIDsOfNames(REFIID, const OLECHAR** names, UINT count, uint32_t, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = -1;  // DISPID_UNKNOWN
    if (i > 0 || !names[i]) {  // no named parameters
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    bool found = false;
    for (const auto& m : kPharmecyMethods) {
      if (SameNameNoCase(m.name, names[i])) {
        ids[i] = m.dispid;
        found = true;
        break;
      }
    }
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CPharmecy::Invoke(DISPID, REFIID, uint32_t, uint16_t, void*, void*, void*, UINT*) {
  // Late binding needs the VARIANT layer of a Windows host; hosts here call
  // the interface's methods directly.
  return E_NOTIMPL;
}

std::unique_ptr<DoXMLClass> CPharmecy::CreateXmlCodec() {
  try {
    // The document object could not be created on a host without the XML
    // runtime; the switch lets tests take that road.
    const char* blocked = std::getenv("TUVAK_NO_XML_DOM");
    if (blocked && std::strcmp(blocked, "1") == 0) throw std::runtime_error("no XML DOM");
    if (pb6Flag) return std::make_unique<DoXMLPb6Class>();
    return std::make_unique<DoXMLClass>();
  } catch (...) {
    return nullptr;
  }
}

void CPharmecy::LogText(std::ostringstream& log) {
  if (tradeFileLog != "1") return;
  LogInfo(log.str(), tradeFileLog);
  log.str(std::string());
}

// A document may be large: it is converted only when the log is on, and
// the line is put together once, not through a stream.
void CPharmecy::LogHisInput(std::ostringstream& log, BSTR input) {
  if (tradeFileLog != "1") return;
  std::string line = log.str();
  log.str(std::string());
  const std::string text = platform::com::ToNarrow(input);
  const std::string prefix = WStringToString(L"HIS传入串：");
  line.reserve(line.size() + prefix.size() + text.size());
  line += prefix;
  line += text;
  LogInfo(line, tradeFileLog);
}

void CPharmecy::LogComOutput(const std::string& output) {
  if (tradeFileLog != "1") return;
  const std::string prefix = WStringToString(L"核心组件传出串");
  std::string line;
  line.reserve(prefix.size() + output.size());
  line += prefix;
  line += output;
  LogInfo(line, tradeFileLog);
}

void CPharmecy::LogComOutput(std::u16string_view output) {
  if (tradeFileLog != "1") return;
  LogComOutput(platform::Utf16ToNarrow(output));
}

HRESULT CPharmecy::InitPB6Env() {
  pb6Flag = 1;
  return S_OK;
}


