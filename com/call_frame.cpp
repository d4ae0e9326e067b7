// The call frame shared by the IPharmecy methods: codec, engine check, route
// handler, parse, logging, timing, the answer of the engine's result state and
// the exception guard. Nothing leaves a method but S_OK and its out-parameters.
#include <locale>
#include <string>

#include "support/call_log.h"
#include "com/pharmecy.h"
#include "com/stop_watch.h"
#include "support/text_convert.h"
#include "documents/codec.h"
#include "platform/codepage.h"
#include "platform/com_runtime/bstr.h"

using platform::com::AllocFromNarrow;
using platform::com::AllocFromU16;
using platform::com::ToNarrow;

namespace {

// The fixed answer when no codec can be made (the document object is what
// is missing, so the text is written out by hand).
std::string NoCodecAnswer() {
  return WStringToString(
      L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><root version=\"2.003\">"
      L"<state success=\"false\"><error no=\"9010\" "
      L"info=\"无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!\"></error></state></root>");
}

std::string NoEngineText() { return WStringToString(L"COM组件函数调用失败，请重新初始化COM！"); }

std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The last resort when even the failure document cannot be built: the same
// failure as text, so that the method still answers and nothing escapes.
std::string FixedFailureAnswer(int errorNo, const std::string& message, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><root version=\"" + EscapeXml(version) +
         "\"><state success=\"false\"><error no=\"" + std::to_string(errorNo) + "\" info=\"" +
         EscapeXml(message) + "\"></error></state></root>";
}

std::string UnlistedStateText(const TradeEngine& engine) {
  std::string text = WStringToString(L"核心组件返回了未定义的结果状态：") + std::to_string(engine.resultState);
  if (!engine.resultMessage.empty()) text += WStringToString(L"，") + engine.resultMessage;
  return text;
}

void StartLog(std::ostringstream& log) {
  // The elapsed time is written in the stream's default format, whatever
  // locale the host has set for the process.
  log.imbue(std::locale::classic());
  log.str(std::string());
}

}  // namespace

HRESULT CPharmecy::RunDocumentCall(const DocumentCall& call, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::u16string result;
  std::unique_ptr<DoXMLClass> codec;
  // Answers a failure with the method's number; never throws.
  auto answerFailure = [&](const std::string& message) {
    try {
      codec->BuildStateInfo(result, call.errorNo, message, versionText, true);
    } catch (...) {
      result = platform::NarrowToUtf16(FixedFailureAnswer(call.errorNo, message, versionText));
    }
  };
  try {
    codec = CreateXmlCodec();
    if (!codec) {
      *out = AllocFromNarrow(NoCodecAnswer());
      return S_OK;
    }
    if (!tradeBase) {
      answerFailure(NoEngineText());
      *out = AllocFromU16(result);
      return S_OK;
    }
    try {
      if (call.refuseFirst && call.refuseFirst(*codec, *tradeBase, result)) {
        *out = AllocFromU16(result);
        return S_OK;
      }
      StopWatch stopWatch;
      std::ostringstream log;
      StartLog(log);
      if (call.startLineFirst) {
        log << call.startLine;
        LogText(log);
      }
      if (call.routeHandler && call.routeHandler(*codec, *tradeBase, result)) {
        *out = AllocFromU16(result);
        return S_OK;
      }
      if (call.parse && !call.parse(*codec, *tradeBase)) {
        answerFailure(tradeBase->resultMessage);
        *out = AllocFromU16(result);
        return S_OK;
      }
      if (!call.startLineFirst) {
        log << call.startLine;
        LogText(log);
      }
      if (call.logsInput) LogHisInput(log, ToNarrow(call.input));
      stopWatch.Start();
      call.operation(*tradeBase);
      // A state the method has no answer for must still reach the HIS as a
      // document, not as whatever the out-parameter held.
      if (!call.answer(*codec, *tradeBase, result)) answerFailure(UnlistedStateText(*tradeBase));
      stopWatch.Stop();
      log << call.endText << stopWatch.ElapsedMs() << "ms";
      LogText(log);
    } catch (const std::exception& e) {
      answerFailure(e.what());
    } catch (...) {
      answerFailure(WStringToString(L"未知错误！"));
    }
    LogComOutput(platform::Utf16ToNarrow(result));
  } catch (...) {
    // Only the logging can get here; the answer stands.
  }
  *out = AllocFromU16(result);
  return S_OK;
}

HRESULT CPharmecy::RunValueCall(const ValueCall& call, BSTR* ErrMsg) {
  if (!ErrMsg) return E_POINTER;
  *ErrMsg = nullptr;
  auto fail = [&](const std::string& text) {
    call.setFailureValue();
    SysFreeString(*ErrMsg);
    *ErrMsg = AllocFromNarrow(text);
  };
  if (!tradeBase) {
    fail(NoEngineText());
    return S_OK;
  }
  try {
    try {
      StopWatch stopWatch;
      std::ostringstream log;
      StartLog(log);
      log << call.startLine;
      LogText(log);
      stopWatch.Start();
      call.operation(*tradeBase);
      stopWatch.Stop();
      log << call.endText << stopWatch.ElapsedMs() << "ms";
      LogText(log);
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail(call.unknownErrorText);
    }
    LogComOutput(ToNarrow(*ErrMsg));
  } catch (...) {
  }
  return S_OK;
}

bool CPharmecy::RunRouteCall(const RouteCall& call, DoXMLClass& codec, TradeEngine& engine, std::u16string& out) {
  auto answerFailure = [&](const std::string& message) {
    try {
      codec.BuildStateInfo(out, call.errorNo, message, versionText, true);
    } catch (...) {
      out = platform::NarrowToUtf16(FixedFailureAnswer(call.errorNo, message, versionText));
    }
  };
  try {
    try {
      if (call.parse && !call.parse(codec, engine)) {
        answerFailure(engine.resultMessage);
        return true;
      }
      StopWatch stopWatch;
      std::ostringstream log;
      StartLog(log);
      log << call.startLine(engine);
      LogText(log);
      if (call.logsInput) LogHisInput(log, ToNarrow(call.input));
      stopWatch.Start();
      call.operation(engine);
      if (call.declineAfter && call.declineAfter(engine)) return false;
      if (!call.answer(codec, engine, out)) answerFailure(UnlistedStateText(engine));
      stopWatch.Stop();
      log << call.endText(engine) << stopWatch.ElapsedMs() << "ms";
      LogText(log);
    } catch (const std::exception& e) {
      answerFailure(e.what());
    } catch (...) {
      answerFailure(WStringToString(L"未知错误！"));
    }
    LogComOutput(platform::Utf16ToNarrow(out));
  } catch (...) {
  }
  return true;
}
