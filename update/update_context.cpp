/*
 * Carries the update calls to the service and turns their outcomes into narrow texts or
 * exceptions. Each call converts its input to wide text, picks the plain or the "HT" operation by
 * the context's kind, and runs inside one wrapper that translates Ice failures. The result code is
 * checked next, and outputs are converted and handed on only after that.
 */
#include "update/update_context.h"

#include "platform/codepage.h"
#include "support/text_convert.h"
#include "update/update_errors.h"

namespace update {

const UpdateKind kCoreUpdate{false, texts::kCore, true, true};
const UpdateKind kInterconnectionUpdate{true, texts::kInterconnection, false, false};

namespace {

// The refused connection must be caught first, because it also derives from IceUtil::Exception and
// would otherwise get the general text. Fail does not return, so the result type comes from fn
// alone; exceptions of other types pass through unchanged.
template <class F>
auto Call(const texts::CallTexts& callTexts, F&& fn) {
  try {
    return fn();
  } catch (const Ice::ConnectionRefusedException& e) {
    Fail(Ansi(callTexts.refused) + e.what());
  } catch (const IceUtil::Exception& e) {
    Fail(Ansi(callTexts.failed) + e.what());
  }
}

void CheckResult(int result, const std::wstring& errorText) {
  if (result != 0) throw ServiceRefusal(WStringToString(errorText));
}

}  // namespace

int CallCheckUpdate(UpdateContext& context, const std::string& clientVersion, std::string& fileList,
                    std::string* fileListUtf8) {
  int needUpdate = 0;
  std::wstring newVersion, list, errorText;
  const int result = Call(texts::kCheckUpdateCall, [&] {
    const std::wstring version = StringToWString(clientVersion);
    return context.kind.interconnection
               ? context.proxy->checkHTUpdate(version, needUpdate, newVersion, list, errorText)
               : context.proxy->checkUpdate(version, needUpdate, newVersion, list, errorText);
  });
  // Comes before the assignments, so a refusal leaves the context's newVersion and the caller's
  // list as they were.
  CheckResult(result, errorText);
  context.newVersion = WStringToString(newVersion);
  fileList = WStringToString(list);
  // Made from the wide text, not from fileList: a character that code page 936 lacks would be lost
  // there, and the signature would no longer match.
  if (fileListUtf8) *fileListUtf8 = platform::WideToUtf8(list);
  return needUpdate;
}

void CallGetFileInfo(UpdateContext& context, const std::string& remotePath, std::string& md5, int& size) {
  std::wstring digest, errorText;
  Ice::Int length = 0;
  const int result = Call(texts::kFileInfoCall, [&] {
    const std::wstring path = StringToWString(remotePath);
    return context.kind.interconnection ? context.proxy->getHTFileInfo(path, digest, length, errorText)
                                        : context.proxy->getFileInfo(path, digest, length, errorText);
  });
  CheckResult(result, errorText);
  md5 = WStringToString(digest);
  size = length;
}

Ice::ByteSeq CallGetFileCompressed(UpdateContext& context, const std::string& remotePath, int pos) {
  Ice::ByteSeq data;
  std::wstring errorText;
  const int result = Call(texts::kChunkCall, [&] {
    const std::wstring path = StringToWString(remotePath);
    return context.kind.interconnection
               ? context.proxy->getHTFileCompressed(path, pos, kChunkSize, data, errorText)
               : context.proxy->getFileCompressed(path, pos, kChunkSize, data, errorText);
  });
  CheckResult(result, errorText);
  return data;
}

}  // namespace update
