#pragma once
// The component's version checks against the update client (TuvakFetch):
// the strict one of Open, which may start the upgrader, and the one of the
// person steps, which only refuses.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

inline constexpr std::size_t kNewVersionBufferSize = 64;
inline constexpr std::size_t kVersionMessageBufferSize = 2048;

// CheckVersion; an exception becomes -1 with its text in `message`.
int CallCheckVersion(const std::string& clientVersion, char* newVersion, char* message);

// The folder of the settlement component's library (absolute, no trailing
// slash), or "" when the module's path cannot be had.
std::string ComponentFolder();
// Tests point the component's folder at one that holds an upgrader, or at ""
// as when the module's path is unknown; std::nullopt restores the real one.
void SetComponentFolderForTesting(std::optional<std::string> folder);

// How long Open waits for the upgrader it starts (it may wait for another
// update's end, then fetch and install one): at the bound its whole group
// is ended, and Open refused for a restart.
inline constexpr std::chrono::minutes kUpgraderRunBound{30};
// Tests shorten the bound; std::nullopt restores it.
void SetUpgraderRunBoundForTesting(std::optional<std::chrono::milliseconds> bound);
// Tests act once the upgrader has been looked at, before it would be
// started (nullptr: nothing).
void SetAfterUpgraderLookedAtForTesting(std::function<void()> action);

// Open's check: 0 go on, -1 refuse with `message`. `folder` receives the
// component's folder once the registered version matches; without a known
// folder Open is refused and nothing is started. When a newer version
// exists the upgrader runs (ended with its group at kUpgraderRunBound;
// nothing is started where its name holds no plain file, nor, run by root,
// where another user may change it or what lies beside it: Open then goes
// on as after an update that changed nothing) and Open is refused for a
// restart, unless the upgrader says it changed nothing (no update, or an
// update that failed with the installed version unchanged) and the
// installed version is still this component's: Open then goes on with
// this version. A registered version that is not the component's first
// settles an update that was cut off (or waits for one that runs);
// `versionAfterRepair`, when given, then receives the installed version
// read again.
int CheckVersionAndUpgrade(std::string registeredVersion, std::string componentVersion, std::string& folder,
                           std::string& message, std::string* versionAfterRepair = nullptr);

// The person steps' check: 0 go on, -1 refuse with `message`.
int CheckClientVersion(std::string registeredVersion, std::string componentVersion, std::string folder,
                       std::string& message);
