#pragma once
// Registration scripts for HKEY_CLASSES_ROOT, after the model of ATL's
// registrar: a tree of keys with a default text, named text values and
// subkeys, each key marked for what unregistration does with it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::com {

struct ScriptKey {
  enum class Removal {
    Normal,       // removed on unregistration when nothing else is left in it
    NoRemove,     // a shared key (CLSID, AppID): kept, only the script's content is removed
    ForceRemove,  // deleted with everything in it before registration and on unregistration
  };
  std::string name;
  Removal removal = Removal::Normal;
  std::optional<std::string> defaultText;                    // narrow (ANSI) text
  std::vector<std::pair<std::string, std::string>> values;  // REG_SZ name = narrow text
  std::vector<ScriptKey> keys;
};

// Writes the keys under HKCR, all of them in one change of the registry
// store; false (and nothing written) when the store cannot be written.
bool RegisterScript(const std::vector<ScriptKey>& keys);
// Removes what RegisterScript wrote, in one change; keys it did not find
// count as removed.
bool UnregisterScript(const std::vector<ScriptKey>& keys);

}  // namespace platform::com
