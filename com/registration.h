#pragma once
// The registration of TuvakRx in HKCR: script 101 (the AppID) and script 102
// (the class Pharmecy with its ProgIDs), with the server library's path.
#include <string>
#include <vector>

#include "platform/com_runtime/registry_script.h"

std::vector<platform::com::ScriptKey> PharmecyAppIdScript();
std::vector<platform::com::ScriptKey> PharmecyClassScript(const std::string& modulePath);
// Both scripts, the whole registration: written, and removed, as one change
// of the store.
std::vector<platform::com::ScriptKey> PharmecyScripts(const std::string& modulePath);
