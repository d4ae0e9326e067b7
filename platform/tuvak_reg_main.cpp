// tuvak-reg: reads and writes the registry store from the command line, so an
// administrator or a test can set values without editing JSON by hand.
//
//   tuvak-reg get    HIVE KEY NAME
//   tuvak-reg set    HIVE KEY NAME VALUE [TYPE]   (TYPE: REG_SZ default, REG_EXPAND_SZ, REG_DWORD)
//   tuvak-reg delete HIVE KEY [NAME]
//   tuvak-reg list   HIVE KEY
//   tuvak-reg register   LIBRARY   (an installation's component: .../libTuvakRx.so)
//   tuvak-reg unregister LIBRARY
//   tuvak-reg registration LIBRARY
// HIVE is HKLM or HKCR; texts on the command line are UTF-8, and a text
// value must keep every character in the ANSI code page (936) the store
// keeps it in; a REG_DWORD is decimal or 0x hexadecimal. register and
// unregister do what regsvr32 does on Windows: they load the server library
// and call its DllRegisterServer or DllUnregisterServer, which write or
// remove its classes in HKCR. registration prints what the library's
// DllRegisterServer writes into an empty store of its own, which goes again
// (the store itself is not touched): a line for each key and each value of
// HKCR, each of text fields (platform/field_line.h), "key" and its path or
// "value", its key's path, its name, its type's number and its bytes; last
// "end" and the number of lines before it.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_runtime/activation.h"
#include "platform/field_line.h"
#include "platform/program_usage.h"
#include "platform/registry.h"
#include "platform/root_loads.h"

namespace reg = platform::registry;

namespace {

// The usage: on standard output when asked for (--help, exit status 0), on
// standard error after a command line of the wrong shape (exit status 2).
int Usage(std::FILE* to = stderr, int status = 2) {
  std::fprintf(to,
               "usage: tuvak-reg get HIVE KEY NAME\n"
               "       tuvak-reg set HIVE KEY NAME VALUE [REG_SZ|REG_EXPAND_SZ|REG_DWORD]\n"
               "       tuvak-reg delete HIVE KEY [NAME]\n"
               "       tuvak-reg list HIVE KEY\n"
               "       tuvak-reg register|unregister|registration LIBRARY\n"
               "texts are UTF-8, stored in the ANSI code page (936); a REG_DWORD VALUE is\n"
               "decimal or 0x hexadecimal, from 0 to 4294967295; no word but VALUE starts with \"-\"\n"
               "store: %s (TUVAK_REGISTRY)\n",
               reg::StorePath().c_str());
  return status;
}

std::string Show(const reg::Value& v) {
  if (v.type == reg::kSz || v.type == reg::kExpandSz) return platform::WideToUtf8(platform::NarrowToWide(v.Text()));
  if (v.type == reg::kDword && v.data.size() >= 4) {
    uint32_t d = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    return std::to_string(d);
  }
  std::string hex;
  char b[4];
  for (uint8_t c : v.data) {
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

// A damaged store is said as such, not as a missing key or value.
int ReadFailure(const std::string& what) {
  std::string problem = reg::StoreProblem();
  if (!problem.empty())
    std::fprintf(stderr, "tuvak-reg: the store cannot be read: %s\n", problem.c_str());
  else
    std::fprintf(stderr, "tuvak-reg: %s\n", what.c_str());
  return 1;
}

int WriteFailure(const char* fallback) {
  std::string problem = reg::LastWriteProblem();
  if (!problem.empty())
    std::fprintf(stderr, "tuvak-reg: %s not written: %s\n", reg::StorePath().c_str(), problem.c_str());
  else
    std::fprintf(stderr, "tuvak-reg: %s\n", fallback);
  return 1;
}

// A word that the command line has in its right place but cannot be taken:
// which word, and why; the usage would only hide the reason.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "tuvak-reg: %s\n", why.c_str());
  return 2;
}

// A command line of the wrong shape (an unknown command, too few or too many
// words): what is wrong, then the usage.
int RefuseShape(const std::string& why) {
  Refuse(why);
  return Usage();
}

// A REG_DWORD value: a number from 0 to 4294967295, decimal (leading zeros
// too: "010" is ten, not octal eight) or 0x hexadecimal.
std::optional<uint32_t> ParseDword(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const auto isDigit = [hex](unsigned char c) { return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; };
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  errno = 0;
  const unsigned long long d = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0 || d > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(d);
}

// Why a text value cannot be stored as given: the store keeps it in the ANSI
// code page, where a character outside it would become "?". Names the first
// such character; none when the value can be stored.
std::optional<std::string> WhyNotAnsi(const std::string& utf8) {
  const auto outside = platform::FirstCharOutsideAnsi(utf8);
  if (!outside) return std::nullopt;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*outside));
  return "the value holds \"" + platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(*outside))) + "\" (" +
         code + "), which the ANSI code page (936) of the registry's texts cannot hold";
}

// Why a text cannot be the release key that updates are checked with: an
// empty one (the shell's "$(cat FILE)" of a key file that is missing or
// unreadable) would refuse every update later, without a word now; a private
// key would put the site's signing secret on the counter. None when it may
// be set.
std::optional<std::string> WhyNotATrustedKey(const std::string& name, const std::string& text) {
  if (strcasecmp(name.c_str(), "UpdateTrustedKey") != 0) return std::nullopt;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return "UpdateTrustedKey is empty: it takes the PEM text of the site's release public key (was its file "
           "read?); without one every update is refused";
  if (text.find("PRIVATE KEY-----") != std::string::npos)
    return "UpdateTrustedKey takes the site's release public key, not a private key: the private key stays off "
           "the counters";
  return std::nullopt;
}

// register / unregister / registration: the library named by its path,
// never by a bare name, which the loader would look up along its search
// path. Loads it and calls its entry point; 0, or 1 with why on standard
// error.
int CallRegistration(const std::string& library, bool unregister) {
  if (library.find('/') == std::string::npos)
    return Refuse("name the library by its path (./" + library + " or an absolute path), not \"" + library + "\"");
  std::string reason;
  const HRESULT hr = platform::com::CallServerRegistration(library, unregister, &reason);
  if (hr == S_OK) return 0;
  if (hr == E_ACCESSDENIED) {
    std::fprintf(stderr, "tuvak-reg: %s\n", reason.c_str());
  } else if (hr == CO_E_DLLNOTFOUND) {
    std::fprintf(stderr, "tuvak-reg: cannot load %s: %s\n", library.c_str(), reason.c_str());
  } else if (hr == CO_E_ERRORINDLL) {
    std::fprintf(stderr, "tuvak-reg: %s has no %s\n", library.c_str(),
                 unregister ? "DllUnregisterServer" : "DllRegisterServer");
  } else {
    std::fprintf(stderr, "tuvak-reg: %s of %s failed (0x%08x)\n",
                 unregister ? "DllUnregisterServer" : "DllRegisterServer", library.c_str(), static_cast<unsigned>(hr));
    if (!reason.empty())
      std::fprintf(stderr, "tuvak-reg: %s not written: %s\n", reg::StorePath().c_str(), reason.c_str());
  }
  return 1;
}

// Every key below `path` of HKCR and its values, as lines of fields.
void AddKeyLines(const reg::Key& key, const std::string& path, std::vector<std::string>& lines) {
  if (!path.empty()) lines.push_back(platform::FieldLine({"key", path}));
  for (const auto& [name, v] : key.Values())
    lines.push_back(platform::FieldLine(
        {"value", path, name, std::to_string(v.type), std::string(v.data.begin(), v.data.end())}));
  for (const std::string& sub : key.SubKeys()) {
    const std::string subPath = path.empty() ? sub : path + "\\" + sub;
    if (const auto child = reg::Key::Open(reg::Hive::ClassesRoot, subPath)) AddKeyLines(*child, subPath, lines);
  }
}

// What the library registers, learned in a store of its own: the store this
// process would write is set aside for it before anything reads one.
int ShowRegistration(const std::string& library) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tuvak-registration-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    std::fprintf(stderr, "tuvak-reg: cannot make a folder for a store of its own: %s\n", std::strerror(errno));
    return 1;
  }
  ::setenv("TUVAK_REGISTRY", (folder + "/registry.json").c_str(), 1);
  int status = CallRegistration(library, false);
  if (status == 0) {
    std::vector<std::string> lines;
    if (const auto root = reg::Key::Open(reg::Hive::ClassesRoot, "")) AddKeyLines(*root, "", lines);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("%s\n", platform::FieldLine({"end", std::to_string(lines.size())}).c_str());
    if (std::fflush(stdout) != 0) status = 1;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AsksForUsage(argc, argv)) return Usage(stdout, 0);
  if (argc < 3) return Usage();
  // Run by root from a folder another user may change, this program and
  // what it loaded are that user's code (what the loader ran beside it
  // before it started cannot be undone here): it goes no further, reading
  // and writing nothing.
  if (const std::string refusal = platform::WhyRootMayNotRunThisProgram(); !refusal.empty()) {
    std::fprintf(stderr, "tuvak-reg: %s\n", refusal.c_str());
    return 1;
  }
  std::string cmd = argv[1];
  // It takes no options: a word starting with "-" where it names something
  // (a command, a hive, a key, a value, a type, a library) is a misplaced
  // option, and nothing is written or loaded under that name. Only the data
  // that set stores may start with "-".
  for (int i = 1; i < argc; ++i)
    if (!(cmd == "set" && i == 5) && !platform::IsOptionValue(argv[i]))
      return RefuseShape(std::string("unknown option ") + argv[i]);
  if (cmd == "register" || cmd == "unregister" || cmd == "registration") {
    if (argc != 3) return RefuseShape("wrong number of arguments for " + cmd);
    if (cmd == "registration") return ShowRegistration(argv[2]);
    return CallRegistration(argv[2], cmd == "unregister");
  }
  if (cmd != "get" && cmd != "set" && cmd != "delete" && cmd != "list")
    return RefuseShape("unknown command \"" + cmd + "\" (get, set, delete, list, register, unregister or registration)");
  if (argc < 4) return RefuseShape("wrong number of arguments for " + cmd);
  auto hive = reg::ParseHive(argv[2]);
  if (!hive) return Refuse(std::string("unknown hive \"") + argv[2] + "\" (HKLM or HKCR)");
  std::string key = argv[3];
  if (cmd == "get" && argc == 5) {
    auto v = reg::GetValue(*hive, key, argv[4]);
    if (!v) return ReadFailure(std::string("no value ") + argv[4] + " in " + key);
    std::printf("%s\n", Show(*v).c_str());
    return 0;
  }
  if (cmd == "set" && (argc == 6 || argc == 7)) {
    std::string typeName = argc == 7 ? argv[6] : "REG_SZ";
    auto type = reg::ParseTypeName(typeName);
    reg::Value v;
    if (type == reg::kSz || type == reg::kExpandSz) {
      if (const auto why = WhyNotAnsi(argv[5])) return Refuse(*why);
      if (const auto why = WhyNotATrustedKey(argv[4], argv[5])) return Refuse(*why);
      v = reg::Value::String(platform::Utf8ToAnsi(argv[5]), *type);
    } else if (type == reg::kDword) {
      const auto d = ParseDword(argv[5]);
      if (!d) return Refuse(std::string("a REG_DWORD value is a number from 0 to 4294967295, not \"") + argv[5] + "\"");
      v = reg::Value::Dword(*d);
    } else {
      return Refuse("unknown value type \"" + typeName + "\" (REG_SZ, REG_EXPAND_SZ or REG_DWORD)");
    }
    if (!reg::SetValue(*hive, key, argv[4], v)) return WriteFailure("cannot write the store");
    return 0;
  }
  if (cmd == "delete" && (argc == 4 || argc == 5)) {
    bool ok = argc == 5 ? reg::DeleteValue(*hive, key, argv[4]) : reg::DeleteKey(*hive, key);
    if (!ok) return WriteFailure("nothing deleted");
    return 0;
  }
  if (cmd == "list" && argc == 4) {
    auto k = reg::Key::Open(*hive, key);
    if (!k) return ReadFailure("no key " + key);
    for (const auto& s : k->SubKeys()) std::printf("[%s]\n", s.c_str());
    for (const auto& [name, v] : k->Values())
      std::printf("%s\t%s\t%s\n", name.c_str(), reg::TypeName(v.type), Show(v).c_str());
    return 0;
  }
  return RefuseShape("wrong number of arguments for " + cmd);
}
