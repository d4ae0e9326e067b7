/*
 * Turns the numbers the signing code works with into code page 936 texts and appends records to
 * the day's log. CardLog is where the parts meet: it finds the folder, asks LogKindText what the
 * code means, builds the record in code page 936 and converts it to UTF-8 just before writing.
 * LogKindText hands positive codes without a text of their own to StatusWordText and negative ones
 * to ReaderCodeText. The folder override is state shared by the whole process.
 */
#include "signing/signer_messages.h"

#include <cstdio>
#include <iostream>

#include "platform/codepage.h"
#include "platform/hex_text.h"
#include "platform/paths.h"
#include "platform/shared_folder.h"
#include "support/status_words.h"
#include "support/switched_log.h"

using platform::Utf8ToAnsi;

namespace signer {

std::string StatusWordText(int status) {
  struct Entry {
    int status;
    const char* text;
  };
  static const Entry kTable[] = {
      {sw::kSuccess, u8"执行成功"},
      {sw::kWrongLength, u8"长度错误"},
      {sw::kSecureMessagingUnsupported, u8"不支持安全报文"},
      {sw::kNoInformation, u8"无信息提供"},
      {sw::kCommandNotAllowed, u8"命令不接受（无效状态）"},
      {sw::kIncompatibleFile, u8"命令与文件结构不相容"},
      {sw::kSecurityStatusNotSatisfied, u8"不满足安全状态"},
      {sw::kBlocked, u8"卡片被锁定"},
      {sw::kConditionsNotSatisfied, u8"不满足使用条件"},
      {sw::kNoCurrentFile, u8"没有选择当前文件"},
      {sw::kSecureMessagingDataWrong, u8"安全报文数据域项不正确"},
      {sw::kWrongData, u8"数据域参数不正确"},
      {sw::kFunctionUnsupported, u8"功能不支持"},
      {sw::kFileNotFound, u8"未找到文件"},
      {sw::kWrongP1P2, u8"参数P1、P2不正确"},
      {sw::kKeyNotFound, u8"未找到指定密钥文件"},
      {sw::kInvalidData, u8"数据无效"}};
  for (const Entry& e : kTable)
    if (e.status == status) return Utf8ToAnsi(e.text);
  return Utf8ToAnsi(u8"未知卡片错误");
}

std::string ReaderCodeText(int code) {
  static const char* const kTexts[] = {u8"执行成功", u8"读卡器未打开", u8"卡片不存在",
                                       u8"卡片无响应", u8"卡片未上电", u8"不支持的卡座",
                                       u8"非法APDU单元", u8"命令执行失败", u8"通信错误",
                                       u8"未定义错误", u8"读卡器句柄错误"};
  if (code > 0) return Utf8ToAnsi(u8"非读卡器错误");
  // Positive codes are gone by here, so -code runs from 0 to 10 and indexes the eleven texts: -8
  // gives kTexts[8]. Moving a text changes the meaning of its code.
  if (code >= -10) return Utf8ToAnsi(kTexts[-code]);
  // These three are codes DialogAnswerOutcome produces, so a failed dialog gets a text in the log
  // too.
  if (code == -20) return Utf8ToAnsi(u8"口令输入设备错误");
  if (code == -21) return Utf8ToAnsi(u8"取消输入口令");
  if (code == -22) return Utf8ToAnsi(u8"口令输入不一致");
  return Utf8ToAnsi(u8"未知读卡器错误！");
}

// Takes the failure answers of GetInputPin and GetChangePin. Their 0 for success must be handled
// before, since it would fall to -100 here.
DialogOutcome DialogAnswerOutcome(int answer) {
  switch (answer) {
    case -2: return {-21, Utf8ToAnsi(u8"用户取消口令输入操作！")};
    case -1: return {-20, Utf8ToAnsi(u8"打开口令输入设备失败！")};
    case -3: return {-22, Utf8ToAnsi(u8"两次输入口令不一致！")};
    default: return {-100, Utf8ToAnsi(u8"口令输入设备未知错误！")};
  }
}

std::string LogKindText(int code) {
  switch (code) {
    case 0: return Utf8ToAnsi(u8"成功");
    case 2: return Utf8ToAnsi(u8"处理错误");
    case 3: return Utf8ToAnsi(u8"输入数据错误");
    case 4: return Utf8ToAnsi(u8"输出数据错误");
    case 5: return Utf8ToAnsi(u8"输入数据长度错误");
    case 6: return Utf8ToAnsi(u8"输出数据长度错误");
    case 7: return Utf8ToAnsi(u8"签名结果异常");
    default: break;
  }
  // A retry status gets no text of its own, because the messages built for it already give the
  // tries left.
  if (code >= sw::kPinRetries && code <= sw::kPinRetriesLast) return std::string();
  return code > 0 ? StatusWordText(code) : ReaderCodeText(code);
}

namespace {
// A static inside a function is built on first use, whatever the order of other static objects.
// Empty means no override.
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetLogFolderForTesting(const std::string& folder) { FolderOverride() = folder; }

std::string LogFolder() {
  if (!FolderOverride().empty()) return FolderOverride();
  return platform::DataFolder();
}

namespace {
// Lines are kept in UTF-8 like the other logs of the system, with CR LF.
std::string Line(const std::string& gbk) {
  return platform::AnsiToUtf8(gbk) + "\r\n";
}

void Complain(const char* what) { std::cerr << "TuvakSigner: " << what << '\n'; }
}  // namespace

void CardLog(const std::string& operation, int kind, const std::string& message, int code,
             const unsigned char* data, int dataLength) {
  try {
    const std::string folder = LogFolder();
    // The log is always on: its folder is made when missing.
    if (!platform::MakeSharedFolders(folder)) return Complain(u8"建立新日志文件失败");
    const support::LocalTime now = support::NowLocal();
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%s %02d:%02d:%02d", support::DayStamp(now).c_str(), now.hour, now.minute,
             now.second);
    char name[8];
    snprintf(name, sizeof name, "%02d.log", now.day);
    support::SwitchedLog log(folder + name, support::SwitchedLog::Renewal::kDaily);

    const std::string kindText = LogKindText(code);
    char head[96];
    snprintf(head, sizeof head, "%s\t%d\t", stamp, kind);
    char codeText[32];
    // Positive codes print in hexadecimal like status words, the others in decimal: 0x6982 gives
    // "0x6982:" and -8 gives "-8:".
    snprintf(codeText, sizeof codeText, code > 0 ? "0x%04x:" : "%d:", code);
    const std::string record = head + operation + Utf8ToAnsi(u8"：") + message + Utf8ToAnsi(u8"（") +
                               codeText + kindText + Utf8ToAnsi(u8"）");

    // The file is named by the day of the month alone, so its name comes round again. Renew has to
    // run before Write, or today's lines would follow those of an earlier month.
    switch (log.Renew(now)) {
      case support::SwitchedLog::Renewed::kCannotCreate:
      case support::SwitchedLog::Renewed::kCannotRestart:
        return Complain(u8"建立新日志文件失败");
      default:
        break;
    }
    const bool hasData = data && dataLength > 0;
    const std::string hex = hasData ? platform::HexLower(data, static_cast<std::size_t>(dataLength)) : std::string();
    std::string lines;
    // Kind 4 without data takes the other branch and writes the normal record, so the call still
    // leaves a line.
    if (kind == 4 && hasData) {
      lines = Line(Utf8ToAnsi(u8"签名结果：") + hex);
    } else {
      lines = Line(record);
      if (hasData) lines += Line(Utf8ToAnsi(u8"被签名数据：") + hex);
    }
    if (!log.Write(lines)) Complain(u8"打开日志文件失败");
  } catch (...) {
    // Whatever was thrown stops here, so a logging problem cannot change the result of a card
    // operation.
    Complain("log not written");
  }
}

}  // namespace signer
