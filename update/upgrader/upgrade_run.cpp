#include "update/upgrader/upgrade_run.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "update/settings/tuvak_settings.h"
#include "update/installation_user.h"
#include "update/tuvak_fetch.h"
#include "support/call_log_handover.h"
#include "update/upgrader/call_log_keeper.h"
#include "update/upgrader/exit_codes.h"

namespace upgrader {

namespace {

constexpr std::size_t kBufferSize = 1024;
constexpr std::size_t kVersionLength = 19;
constexpr int kClientSettingsTokens = 16;
constexpr int kSystemVarToken = 11;

// Why every update of this run is refused ("" when none is).
std::string& Refusal() {
  static std::string refusal;
  return refusal;
}

// The installed version: token 11 of the ConfigString ("" when the settings
// cannot be read), at most 19 characters.
std::string InstalledVersion() {
  std::vector<char> buffer(kBufferSize, '\0');
  if (GetConfig(buffer.data()) != 0) return std::string();
  std::string rest(buffer.data());
  std::string token;
  for (int i = 1; i <= kClientSettingsTokens; ++i) {
    const std::size_t bar = rest.find('|');
    token = bar == std::string::npos ? rest : rest.substr(0, bar);
    if (bar != std::string::npos) rest = rest.substr(bar + 1);
    if (i == kSystemVarToken) break;
  }
  return token.substr(0, kVersionLength);
}

std::string OutcomeText(int result, const char* message) {
  const std::string words = OutcomeWords(ExitCodeFor(result));
  // A settled cut-off update says what it made of the installation.
  if (result == 0 || (result == 1 && !*message)) return words;
  return words + ":\r\n" + message;
}

// Every run's outcome goes into the call log, whatever TradeFileLog says:
// the window or the terminal that showed it may be gone by the time a site
// asks why a counter was not updated. A failure is written as an error,
// with its whole chain of codes, one link a line; by the process of root's
// that started it with another user's rights, where one did
// (call_log_keeper.h).
void KeepInCallLog(const UpgradeOutcome& outcome, int force, const std::string& version) {
  const std::string line = platform::Utf8ToAnsi(force ? u8"系统升级（强制升级，已安装版本" : u8"系统升级（升级，已安装版本") +
                           version + platform::Utf8ToAnsi(u8"）：") + WithLineFeeds(outcome.text);
  WriteOutcomeLine(line, outcome.result != 0 && outcome.result != 1);
}

}  // namespace

std::string OutcomeWords(int exitCode) {
  switch (exitCode) {
    case kUpdated:
      return platform::Utf8ToAnsi(u8"更新成功");
    case kNoUpdate:
      return platform::Utf8ToAnsi(u8"无更新");
    case kFailedUnchanged:
      return platform::Utf8ToAnsi(u8"更新失败，原有版本无变化");
    case kFailedIncomplete:
      return platform::Utf8ToAnsi(u8"更新失败，原有版本已不完整");
    default:
      return platform::Utf8ToAnsi(u8"更新失败，未知错误");
  }
}

std::string WithLineFeeds(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i] == '\r' ? '\n' : text[i];
  }
  return lines;
}

std::optional<platform::StartAs> TakeTheInstallationsUser(bool startedForTheUser) {
  if (::geteuid() != 0) {
    if (startedForTheUser) {
      // Its outcome goes to the keeper of the call log it was handed.
      StartCallLogKeeper();
      Refusal() = update::WhyNotGoOnAsTheInstallationsUser();
    }
    return std::nullopt;
  }
  // Root writes its lines itself: a socket handed to it goes to none of
  // what it starts.
  ::unsetenv(kCallLogSocketVariable);
  update::WhoRunsTheUpdate who = update::TheInstallationsUser();
  Refusal() = who.refusal;
  return std::move(who.as);
}

UpgradeOutcome OutcomeWithout(int result, const std::string& why, int force) {
  UpgradeOutcome outcome;
  outcome.result = result;
  outcome.text = OutcomeText(result, why.c_str());
  KeepInCallLog(outcome, force, std::string());
  return outcome;
}

UpgradeOutcome RunUpgrade(int force) {
  UpgradeOutcome outcome;
  // Nothing is read that another user may write: the installed version
  // neither.
  if (!Refusal().empty()) return OutcomeWithout(-1, Refusal(), force);
  std::vector<char> message(kBufferSize, '\0');
  const std::string version = InstalledVersion();
  outcome.result = ClientAutoUpdate(version.c_str(), force, message.data());
  outcome.text = OutcomeText(outcome.result, message.data());
  KeepInCallLog(outcome, force, version);
  return outcome;
}

const char* const kInstructions =
    u8"功能说明：\r\n\r\n1、系统升级程序，将会按照系统配置项进行系统升级包的下载、运行工作，升级包运行之后请关闭系统升级程序；\r\n"
    u8"2、进行业务操作时弹出本对话框，在执行相应的升级工作之后，需要重新启动客户端的应用程序（HIS程序或网页），以确保可以使用升级之后功能。"
    u8"\r\n\r\n按钮说明：\r\n\r\n“强制升级”——不判断本地版本号直接进行升级，不建议使用；\r\n“升级”——判断本地版本号与前置机中版本号差异之后再进行升级，推荐使用；"
    u8"\r\n“关闭”——关闭系统升级应用程序。\r\n\r\n运行状态：";

}  // namespace upgrader
