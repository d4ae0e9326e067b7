#pragma once
// The exit codes of TuvakUpgrader: what the installation became. The
// settlement component waits for the upgrader at Open and reads them: an
// end that changed nothing (no update, an update that failed with the
// installed version unchanged) lets the counter go on with its version
// while that is still the installed one; any other asks for a new start.
namespace upgrader {

enum ExitCode : int {
  kUpdated = 0,           // "更新成功"; also a window closed before any update ran, and a settled cut-off update
  kNoUpdate = 1,          // "无更新"
  kFailedUnchanged = 2,   // "更新失败，原有版本无变化": nothing was changed (a refused record of a cut-off update too)
  kFailedIncomplete = 3,  // "更新失败，原有版本已不完整": something was changed and could not be put back
  kUnknownResult = 4,     // "更新失败，未知错误"
  kUsageError = 64,       // the command line is not understood
};

// The exit code of an update client's result (ClientAutoUpdate: 1 updated,
// 0 nothing to update, -1 failed with the version unchanged, -2 failed and
// not everything could be put back).
constexpr int ExitCodeFor(int result) {
  switch (result) {
    case 1:
      return kUpdated;
    case 0:
      return kNoUpdate;
    case -1:
      return kFailedUnchanged;
    case -2:
      return kFailedIncomplete;
    default:
      return kUnknownResult;
  }
}

// The exit code of a window that ran several updates: what the installation
// became over all of them, not what the last one did. A run that left it
// incomplete outweighs every other; then one whose outcome is unknown; then
// one that changed it. Only when every run left it unchanged does the code
// say so, with the last run's words for it ("无更新" or the failure's).
constexpr int ExitCodeOverRuns(int sofar, int latest) {
  const auto weight = [](int code) {
    switch (code) {
      case kFailedIncomplete:
        return 3;
      case kUnknownResult:
        return 2;
      case kUpdated:
        return 1;
      default:
        return 0;
    }
  };
  return weight(sofar) > weight(latest) ? sofar : latest;
}

}  // namespace upgrader
