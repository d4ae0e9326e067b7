#pragma once
// The component's version checks against the update client (TuvakFetch):
// the strict one of Open, which may start the upgrader, and the one of the
// person steps, which only refuses.
#include <cstddef>
#include <string>

inline constexpr std::size_t kNewVersionBufferSize = 64;
inline constexpr std::size_t kVersionMessageBufferSize = 2048;

// CheckVersion; an exception becomes -1 with its text in `message`.
int CallCheckVersion(const std::string& clientVersion, char* newVersion, char* message);

// The folder of the settlement component's library (no trailing slash).
std::string ComponentFolder();
// Tests point the component's folder at one that holds an upgrader ("" restores the real one).
void SetComponentFolderForTesting(const std::string& folder);

// Open's check: 0 go on, -1 refuse with `message`. `folder` receives the
// component's folder once the registered version matches.
int CheckVersionAndUpgrade(std::string registeredVersion, std::string componentVersion, std::string& folder,
                           std::string& message);

// The person steps' check: 0 go on, -1 refuse with `message`.
int CheckClientVersion(std::string registeredVersion, std::string componentVersion, std::string folder,
                       std::string& message);
