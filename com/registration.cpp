/*
 * Builds, as nested key trees, the registry entries COM uses to find and load the server; it
 * returns them as data and writes nothing itself. The AppID tree and the class tree are made
 * separately and joined into one list. Both turn the same APPID constant into text, so the AppID
 * value on the class meets the key it names. The module path goes to a single place, the class's
 * InprocServer32 key.
 */
#include "com/registration.h"

#include "com/ipharmecy.h"
#include "platform/com_runtime/guid.h"
#include "support/component_identity.h"

using platform::com::GuidToString;
using platform::com::ScriptKey;
using Removal = ScriptKey::Removal;

std::vector<ScriptKey> PharmecyAppIdScript() {
  const std::string appId = GuidToString(APPID_TuvakRx);
  ScriptKey appIdKey{appId, Removal::Normal, "TuvakRx", {}, {}};
  // By COM convention the module's file name under AppID leads to the AppID through this value.
  ScriptKey dllKey{"TuvakRx.DLL", Removal::Normal, std::nullopt, {{"AppID", appId}}, {}};
  return {ScriptKey{"AppID", Removal::NoRemove, std::nullopt, {}, {appIdKey, dllKey}}};
}

std::vector<ScriptKey> PharmecyClassScript(const std::string& modulePath) {
  const std::string clsid = GuidToString(CLSID_Pharmecy);
  const std::string className = "Pharmecy Class";
  // This versioned name is repeated in CurVer and ProgID below; the three have to change together.
  ScriptKey versioned{"TuvakRx.Pharmecy.1", Removal::Normal, className, {}, {{"CLSID", Removal::Normal, clsid, {}, {}}}};
  ScriptKey independent{support::kComponentProgId,
                        Removal::Normal,
                        className,
                        {},
                        {{"CLSID", Removal::Normal, clsid, {}, {}},
                         {"CurVer", Removal::Normal, std::string("TuvakRx.Pharmecy.1"), {}, {}}}};
  ScriptKey cls{clsid,
                Removal::ForceRemove,
                className,
                {{"AppID", GuidToString(APPID_TuvakRx)}},
                {{"ProgID", Removal::Normal, std::string("TuvakRx.Pharmecy.1"), {}, {}},
                 {"VersionIndependentProgID", Removal::Normal, std::string(support::kComponentProgId), {}, {}},
                 {"Programmable", Removal::Normal, std::nullopt, {}, {}},
                 {"InprocServer32", Removal::Normal, modulePath, {{"ThreadingModel", "Apartment"}}, {}},
                 {"TypeLib", Removal::Normal, GuidToString(LIBID_TuvakRxLib), {}, {}}}};
  // The CLSID parent is NoRemove because other components keep their classes under it.
  return {versioned, independent, ScriptKey{"CLSID", Removal::NoRemove, std::nullopt, {}, {cls}}};
}

std::vector<ScriptKey> PharmecyScripts(const std::string& modulePath) {
  std::vector<ScriptKey> keys = PharmecyAppIdScript();
  for (auto& key : PharmecyClassScript(modulePath)) keys.push_back(std::move(key));
  return keys;
}
