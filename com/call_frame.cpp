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

void CPharmecy::AnswerFailure(DoXMLClass& codec, int errorNo, const std::string& message, std::u16string& out) {
  try {
    codec.BuildStateInfo(out, errorNo, message, versionText, true);
  } catch (...) {
    out = platform::NarrowToUtf16(FixedFailureAnswer(errorNo, message, versionText));
  }
}

template <class Steps>
void CPharmecy::Guarded(DoXMLClass& codec, int errorNo, std::u16string& out, Steps&& steps) {
  try {
    try {
      if (!steps()) return;
    } catch (const std::exception& e) {
      AnswerFailure(codec, errorNo, e.what(), out);
    } catch (...) {
      AnswerFailure(codec, errorNo, WStringToString(L"未知错误！"), out);
    }
    LogComOutput(std::u16string_view(out));
  } catch (...) {
    // Only the logging can get here; the answer stands.
  }
}

bool CPharmecy::TimedOperation(const Operation& step, DoXMLClass& codec, TradeEngine& engine,
                               std::ostringstream& log, std::u16string& out) {
  StopWatch stopWatch;
  if (step.logsInput) LogHisInput(log, step.input);
  stopWatch.Start();
  step.operation(engine);
  if (step.declineAfter && step.declineAfter(engine)) return false;
  // A state the method has no answer for must still reach the HIS as a
  // document, not as whatever the out-parameter held.
  if (!step.answer(codec, engine, out)) AnswerFailure(codec, step.errorNo, UnlistedStateText(engine), out);
  stopWatch.Stop();
  log << step.endText(engine) << stopWatch.ElapsedMs() << "ms";
  LogText(log);
  return true;
}

HRESULT CPharmecy::RunDocumentCall(const DocumentCall& call, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::u16string result;
  const int noEngineNo = call.noEngineErrorNo ? call.noEngineErrorNo : call.errorNo;
  const int refusedNo = call.refusedErrorNo ? call.refusedErrorNo : call.errorNo;
  auto writeStartLine = [&](std::ostringstream& log, TradeEngine* engine) {
    const std::string line = call.startLineOf && engine ? call.startLineOf(*engine) : call.startLine;
    if (line.empty()) return;
    log << line;
    LogText(log);
  };
  try {
    if (call.logsBeforeChecks) {
      std::ostringstream early;
      StartLog(early);
      writeStartLine(early, nullptr);
      if (call.logsInput) LogHisInput(early, call.input);
    }
    auto logEarlyOutput = [&](const std::string& text) {
      if (!call.logsBeforeChecks) return;
      try {
        LogComOutput(text);
      } catch (...) {
      }
    };
    std::unique_ptr<DoXMLClass> codec = CreateXmlCodec();
    if (!codec) {
      *out = AllocFromNarrow(NoCodecAnswer());
      logEarlyOutput(NoCodecAnswer());
      return S_OK;
    }
    if (!tradeBase) {
      AnswerFailure(*codec, noEngineNo, NoEngineText(), result);
      *out = AllocFromU16(result);
      logEarlyOutput(platform::Utf16ToNarrow(result));
      return S_OK;
    }
    Guarded(*codec, call.errorNo, result, [&] {
      if (call.refuseFirst && call.refuseFirst(*codec, *tradeBase, result)) return false;
      std::ostringstream log;
      StartLog(log);
      if (call.startLineFirst) writeStartLine(log, nullptr);
      if (call.routeHandler && call.routeHandler(*codec, *tradeBase, result)) return false;
      bool logsInput = call.logsInput;
      if (call.parseAfterInputLine) {
        if (!call.logsBeforeChecks) {
          writeStartLine(log, nullptr);
          if (call.logsInput) LogHisInput(log, call.input);
        }
        logsInput = false;
        if (call.beforeParse) call.beforeParse(*tradeBase);
      }
      if (call.parse && !call.parse(*codec, *tradeBase)) {
        AnswerFailure(*codec, refusedNo, tradeBase->resultMessage, result);
        return call.logsBeforeChecks;
      }
      if (!call.startLineFirst && !call.parseAfterInputLine) writeStartLine(log, tradeBase.get());
      auto endText = [&](TradeEngine& engine) { return call.endTextOf ? call.endTextOf(engine) : call.endText; };
      const Operation step{call.errorNo, call.input, logsInput, call.operation, nullptr, call.answer, endText};
      return TimedOperation(step, *codec, *tradeBase, log, result);
    });
  } catch (...) {
    // Only the codec's making can get here: the answer stands as it is.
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
  bool taken = true;
  Guarded(codec, call.errorNo, out, [&] {
    if (call.parse && !call.parse(codec, engine)) {
      AnswerFailure(codec, call.errorNo, engine.resultMessage, out);
      return false;
    }
    std::ostringstream log;
    StartLog(log);
    log << call.startLine(engine);
    LogText(log);
    const Operation step{call.errorNo, call.input, call.logsInput, call.operation, call.declineAfter, call.answer,
                         call.endText};
    taken = TimedOperation(step, codec, engine, log, out);
    return taken;
  });
  return taken;
}
