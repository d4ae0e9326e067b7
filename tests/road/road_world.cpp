#include "tests/road/road_world.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"

extern char** environ;

namespace road {

namespace {

// Fixed, unlike the other services' ports, so two worlds on one machine contend for it and
// StartServices has to retry.
constexpr int kQelnPort = 17007;

// Starts args[0] by its path, without a PATH search, and returns -1 when it cannot be started. The
// child gets environ as it stands at this moment, so variables set later do not reach it.
pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, bool ownGroup = false) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  // argv needs writable, null-terminated strings. The pointers lead into copy, which must not
  // change or go away before posix_spawn returns.
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    // Group 0 means a new group whose id is the child's own pid. Without the flag below the
    // attribute would be ignored and the child would stay in the test's group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// "<identity> <port>" lines, once the program has written them all.
std::map<std::string, int> WaitForPorts(const fs::path& file, pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    // Existence alone is the signal that the file is complete, so a file left by an earlier
    // program would be taken at once.
    if (fs::exists(file)) {
      std::map<std::string, int> ports;
      std::istringstream in(ReadText(file));
      std::string identity;
      int port = 0;
      while (in >> identity >> port) ports[identity] = port;
      return ports;
    }
    int status = 0;
    // A program that has already ended will write no ports, so the wait stops here instead of
    // running out the 30 seconds.
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The name with ".out" matches the output path that both callers give the Child, so the two must
  // change together.
  throw std::runtime_error("a stand-in service did not come up; see " + file.string() + ".out");
}

}  // namespace

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path RunFolder() { return fs::path(TUVAK_BINARY_DIR) / "run"; }
fs::path ExamplesDir() { return fs::path(TUVAK_SOURCE_DIR) / "examples"; }

// A file that is missing or cannot be opened reads as an empty string, which lets callers poll for
// a file that is yet to be written.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Finds the first match only, and only an element without attributes or children:
// "<tradeno>42</tradeno>" gives "42". An empty element and an absent one both give "". The name
// goes into the pattern unescaped.
std::string Element(const std::string& document, const std::string& name) {
  std::smatch m;
  if (std::regex_search(document, m, std::regex("<" + name + ">([^<]*)</" + name + ">"))) return m[1];
  return "";
}

void WriteCardKey(const fs::path& privatePem, const fs::path& publicPem) {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  if (!key) throw std::runtime_error("rsa keygen");
  FILE* out = std::fopen(privatePem.c_str(), "w");
  // The null cipher writes the private key without a passphrase. Success is noted rather than
  // thrown on here, so that the file is closed and the key freed before the error is raised below.
  const bool privateOk = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (out) std::fclose(out);
  out = std::fopen(publicPem.c_str(), "w");
  const bool publicOk = out && PEM_write_PUBKEY(out, key) == 1;
  if (out) std::fclose(out);
  EVP_PKEY_free(key);
  if (!privateOk || !publicOk) throw std::runtime_error("cannot write the card's key");
}

std::map<std::string, std::string> CardFilesAtLastClose(const std::string& trace) {
  // Each "card" line starts a new listing, so the last one is the latest state; the 5 below skips
  // the marker and its newline.
  const size_t at = trace.rfind("card\n");
  std::map<std::string, std::string> files;
  if (at == std::string::npos) return files;
  std::istringstream in(trace.substr(at + 5));
  for (std::string kind, name, hex; in >> kind >> name >> hex;) {
    if (kind == "C") {
      // Cyclic records share one name and are joined in the order listed: "AA" then "BB" gives "AA
      // BB". The other two kinds keep a single value, the last one read.
      files[name] += (files[name].empty() ? "" : " ") + hex;
    } else if (kind == "F" || kind == "R") {
      files[name] = hex;
    }
  }
  return files;
}

Child::Child(const std::vector<std::string>& argv, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order: output must be on descriptor 1 before 2 is made a copy of it, so
  // that both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_ = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  // Signalling pid 0 or -1 would reach a whole group or every process this user may signal, not
  // one child.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows 100 waits of 20 ms, about 2 seconds, for an orderly end. SIGKILL cannot be caught, so
  // the blocking wait after it comes to an end.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

RoadWorld::RoadWorld(Options options)
    : options_(std::move(options)),
      dir_(world_.dir()),
      holder_(holderWorld_.dir()),
      component_(options_.component.empty() ? RunFolder() : options_.component) {
  // Each variable is held in env_ and so stays set for as long as the world lives.
  auto set = [this](const char* name, const std::string& value) {
    env_.push_back(std::make_unique<platform::testing::ScopedEnv>(name, value));
  };
  // The component folder: an installation with the stand-in kits beside it
  // (the build's run folder unless the test brings its own). Nothing is
  // written there: what the libraries write lands under the world's root.
  if (!fs::exists(component_ / "libTuvakRx.so"))
    throw std::runtime_error("no run folder at " + component_.string() + " (scripts/lay-run-folder)");
  // The reader probe finds the MW maker's reader on the USB bus, or none
  // (then pcscd's reader).
  const fs::path sysfs = dir_ / "sys";
  // The folder is made for both readers; with Reader::Pcsc it stays empty, so the probe finds no
  // device.
  fs::create_directories(sysfs / "bus/hid/devices");
  if (options_.reader == Reader::Kit) fs::create_directories(sysfs / "bus/hid/devices/0003:10C4:82CD.0001");
  set("TUVAK_SYSFS_ROOT", sysfs.string());
  set("TUVAK_SIM_TRACE", cardTrace().string());
  // Console hands the same path to his-console as --cpu, so the two must agree.
  if (options_.measureCpu) set("TUVAK_KIT_CPU", kitCpuFile().string());
  // A full simConfig wins over newGenerationPsam, which is then ignored. With neither, the
  // variable is set empty so that a value from the surrounding environment does not leak in.
  if (!options_.simConfig.empty()) {
    std::ofstream(dir_ / "sim.json") << options_.simConfig;
    set("TUVAK_SIM_CONFIG", (dir_ / "sim.json").string());
  } else if (options_.newGenerationPsam) {
    std::ofstream(dir_ / "sim.json") << R"({"psam": {"new_generation": true}})";
    set("TUVAK_SIM_CONFIG", (dir_ / "sim.json").string());
  } else {
    set("TUVAK_SIM_CONFIG", "");
  }
  // What the holder types: the card PIN in the dialogs, the account PIN on
  // the pad.
  {
    // The enclosing block closes both scripts, and so flushes them, before any program is started.
    std::ofstream pad(holder_ / "pad.txt");
    pad << "pin=123456\ntrace=" << (holder_ / "pad.trace").string() << "\n";
    for (const auto& line : options_.padScript) pad << line << "\n";
    std::ofstream dialogs(holder_ / "dialogs.txt");
    for (const auto& line : options_.dialogs) dialogs << line << "\n";
  }
  // Set after the simulator's variables and before the pad's and dialogs': a test can override the
  // former, but not the latter.
  for (const auto& [name, value] : options_.environment) set(name.c_str(), value);
  set("TUVAK_PINPAD_SCRIPT", (holder_ / "pad.txt").string());
  set("TUVAK_DIALOG_SCRIPT", (holder_ / "dialogs.txt").string());
  set("TUVAK_DIALOG_TRANSCRIPT", (holder_ / "dialogs.log").string());
  // LaySettings looks up the ports that this call fills in.
  StartServices();
  LaySettings();
}

RoadWorld::~RoadWorld() = default;

void RoadWorld::StartServices() {
  // The services given 0 have no port known beforehand; theirs are read back from the ports file.
  std::vector<std::string> ice = {(BinDir() / "tuvak-ice-standins").string(), "--qeln", std::to_string(kQelnPort),
                                  "--mz", "0", "--nation", "0", "--country", "0",
                                  "--record", (dir_ / "ice-calls.jsonl").string(),
                                  "--ports-file", (dir_ / "ice.ports").string()};
  if (!options_.signatureKey.empty()) ice.insert(ice.end(), {"--signature-key", options_.signatureKey});
  if (!options_.iceScenario.empty()) {
    std::ofstream(dir_ / "ice-scenario.txt") << options_.iceScenario << "\n";
    ice.insert(ice.end(), {"--scenario", (dir_ / "ice-scenario.txt").string()});
  }
  // The port is fixed: another program of the machine may still be letting
  // it go.
  for (int attempt = 0;; ++attempt) {
    // Attempts 0 to 50 make 51 starts with 50 pauses of 200 ms, about 10 seconds of pauses in all.
    // The failed child is dropped before the next start so that it cannot hold the port itself.
    iceStandins_ = std::make_unique<Child>(ice, dir_ / "ice.ports.out");
    try {
      ports_ = WaitForPorts(dir_ / "ice.ports", iceStandins_->pid());
      break;
    } catch (const std::exception&) {
      iceStandins_.reset();
      if (attempt == 50) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  fs::path release = options_.updateRelease;
  // The default release lists no files, and its default version equals the {VERSION} in
  // LaySettings, so there is nothing newer to install.
  if (release.empty()) {
    release = dir_ / "release";
    fs::create_directories(release);
    std::ofstream(release / "filelist.xml") << "<files/>";
  }
  StartUpdateStandin(release, options_.updateVersion);
}

void RoadWorld::StartUpdateStandin(const fs::path& release, const std::string& version) {
  updateStandin_.reset();
  fs::remove(dir_ / "update.ports");
  updateStandin_ = std::make_unique<Child>(
      std::vector<std::string>{(BinDir() / "tuvak-update-standin").string(), "--release", release.string(),
                               "--version", version, "--record", (dir_ / "update-calls.jsonl").string(),
                               "--ports-file", (dir_ / "update.ports").string()},
      dir_ / "update.ports.out");
  ports_["FileServer"] = WaitForPorts(dir_ / "update.ports", updateStandin_->pid()).at("FileServer");
}

void RoadWorld::ServeUpdate(const fs::path& release, const std::string& version) {
  StartUpdateStandin(release, version);
  platform::registry::SetValue(
      platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "FileServer.Proxy",
      platform::registry::Value::String("FileServer:tcp -h 127.0.0.1 -p " + std::to_string(ports_.at("FileServer")) +
                                        " -t 20000"));
}

// The counter's settings from examples/counter-settings.tsv, with the ports
// of this run.
void RoadWorld::LaySettings() {
  // A service that reported no port makes at() throw here, before a wrong setting is written.
  const std::map<std::string, std::string> values = {
      {"{VERSION}", "1.00.0100"},
      {"{MZ_PORT}", std::to_string(ports_.at("MZDivide"))},
      // One stand-in per service answers both the card library and the
      // settlement component, which read the same two settings.
      {"{COUNTRY_PORT}", std::to_string(ports_.at("CountryDivide"))},
      {"{NATION_PORT}", std::to_string(ports_.at("NationDivide"))},
      {"{UPDATE_PORT}", std::to_string(ports_.at("FileServer"))},
      {"{INSTALL_DIR}", installDir().string()}};
  fs::create_directories(installDir());
  std::istringstream lines(ReadText(ExamplesDir() / "counter-settings.tsv"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first two tabs only, so a value may hold tabs itself. For "K", "N" and "V"
    // joined by tabs, a is 1 and b is 3, and the name's length is 3 - 1 - 1 = 1.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) throw std::runtime_error("bad setting: " + line);
    std::string value = line.substr(b + 1);
    // Each search starts again from the front, so a replacement text must never contain its own
    // placeholder, or the loop would not end.
    for (const auto& [name, text] : values)
      for (size_t at; (at = value.find(name)) != std::string::npos;) value.replace(at, name.size(), text);
    platform::registry::SetValue(platform::registry::Hive::LocalMachine, line.substr(0, a),
                                 line.substr(a + 1, b - a - 1), platform::registry::Value::String(value));
  }
  // The receipt goes to a PDF file.
  std::string print = ReadText(ExamplesDir() / "print_config.xml");
  const std::string mark = "{RECEIPT_PDF}";
  // The example file must contain the mark: replace throws when find comes back with npos. Only
  // the first occurrence is filled in.
  print.replace(print.find(mark), mark.size(), receiptPdf().string());
  fs::create_directories(dir_ / "root/c/TuVak");
  std::ofstream(dir_ / "root/c/TuVak/print_config.xml") << print;
  // Written last, so that a test's own values replace those from the example file.
  for (const auto& [name, value] : options_.pharmecy)
    platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name,
                                 platform::registry::Value::String(value));
}

std::string RoadWorld::SubstitutedFile(const std::string& name, const std::string& tradeno) {
  std::string text = ReadText(ExamplesDir() / name);
  const std::string mark = "{tradeno}";
  // Before any answer has carried a trade number, tradeno is empty and the mark is simply removed.
  // The copy's name depends only on the file, so a later step with the same file overwrites it.
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), tradeno);
  const fs::path path = dir_ / ("input-" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

RoadWorld::Console::Console(RoadWorld& world, bool registerComponent, bool ownGroup) : world_(world) {
  int toConsole[2], fromConsole[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. Otherwise his-console would hold a
  // write end of its own input and never see it close. The copies that dup2 puts on 0 and 1 do not
  // carry the flag.
  if (pipe2(toConsole, O_CLOEXEC) != 0 || pipe2(fromConsole, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toConsole[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromConsole[1], 1);
  // Appended, not truncated, since one world may run several consoles after another.
  posix_spawn_file_actions_addopen(&actions, 2, (world_.dir_ / "console.err").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  std::vector<std::string> argv = {(BinDir() / "his-console").string()};
  if (registerComponent) argv.insert(argv.end(), {"--register", (world_.component_ / "libTuvakRx.so").string()});
  if (world_.options_.measureCpu) argv.insert(argv.end(), {"--cpu", world_.kitCpuFile().string()});
  argv.insert(argv.end(), {"--steps", "-"});
  pid_ = Spawn(argv, &actions, ownGroup);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here as well: while this process held the write end of the
  // output, fgets would never see the end after his-console stopped.
  close(toConsole[0]);
  close(fromConsole[1]);
  toConsole_ = toConsole[1];
  fromConsole_ = fdopen(fromConsole[0], "r");
}

RoadWorld::Console::~Console() { Finish(); }

std::optional<Answer> RoadWorld::Console::Step(const std::vector<std::string>& step) {
  // Tabs part the arguments and a newline ends the step, so an argument can contain neither.
  std::string line = step.at(0);
  for (size_t i = 1; i < step.size(); ++i) {
    std::string arg = step[i];
    // Only an argument that is the mark as a whole is replaced; inside an @file, SubstitutedFile
    // replaces it wherever it occurs.
    if (arg == "{tradeno}") arg = tradeno_;
    if (!arg.empty() && arg[0] == '@') arg = "@" + world_.SubstitutedFile(arg.substr(1), tradeno_);
    line += "\t" + arg;
  }
  line += "\n";
  if (write(toConsole_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
  Answer answer;
  answer.method = step[0];
  // A further object is made without an answer: the next step's tells
  // whether it was.
  if (step[0] == "new") return answer;
  // A line longer than the buffer arrives in pieces, which are appended one after another and so
  // come out whole.
  char buffer[8192];
  bool ended = false;
  while (!ended && fgets(buffer, sizeof buffer, fromConsole_)) {
    std::string text = buffer;
    // For "-- Open 12 ms cpu 3400 us kit 900 us" the first 4 + 4 characters are skipped, then ms
    // is 12, cpuUs 3400 and kitCpuUs 900; the units are read and dropped. If the output ends
    // before this line, ms keeps its -1.
    if (text.rfind("-- " + step[0] + " ", 0) == 0) {
      std::istringstream trailer(text.substr(4 + step[0].size()));
      std::string unit, word;
      trailer >> answer.ms >> unit;
      while (trailer >> word) {
        if (word == "cpu") trailer >> answer.cpuUs >> unit;
        if (word == "kit") trailer >> answer.kitCpuUs >> unit;
      }
      ended = true;
    } else if (text.rfind("== ", 0) != 0) {
      answer.document += text;
    }
  }
  // An answer without a number leaves the earlier one in force, so later steps can still refer to
  // the sale.
  const std::string number = Element(answer.document, "tradeno");
  if (!number.empty()) tradeno_ = number;
  return answer;
}

void RoadWorld::Console::Finish() {
  // Makes a second call harmless: Run calls Finish itself and the destructor calls it again.
  if (pid_ < 0) return;
  // Closing the input tells his-console that no more steps come. It has to precede waitpid, or
  // each process would wait for the other.
  close(toConsole_);
  fclose(fromConsole_);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // Exit code 3 gives 3; an end by a signal gives -1, the same as before any console has finished.
  world_.consoleStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Answer> RoadWorld::Run(const std::vector<std::vector<std::string>>& steps,
                                   const std::function<void(size_t)>& beforeStep) {
  Console console(*this);
  std::vector<Answer> answers;
  for (const auto& step : steps) {
    // Each step sent adds one answer, so the count so far is the index of the step about to go.
    if (beforeStep) beforeStep(answers.size());
    std::optional<Answer> answer = console.Step(step);
    if (!answer) break;
    answers.push_back(*answer);
    // An answer without its time is kept but ends the run, so the result can be shorter than
    // steps; callers check its size before indexing.
    if (answer->ms < 0) break;
  }
  console.Finish();
  return answers;
}

fs::path RoadWorld::callLog() const {
  return dir_ / "root/c/TuVak/LCVN.HospSide.Client/Log/LCMedicareComLog.log";
}

std::string RoadWorld::padTrace() const { return ReadText(holder_ / "pad.trace"); }
std::string RoadWorld::receiptText() const {
  const fs::path text = dir_ / "receipt.txt";
  // Converts the PDF anew at each call; a failed conversion, such as when there is no PDF, gives
  // an empty text.
  if (platform::StartProgram("/usr/bin/pdftotext", {"-layout", receiptPdf().string(), text.string()}, true)
          .exitCode != 0)
    return std::string();
  return ReadText(text);
}
std::string RoadWorld::dialogTranscript() const { return ReadText(holder_ / "dialogs.log"); }

namespace {

// Both the service and the operation must match: ice_isA sent to MZDivide counts as the settlement
// component's. IceCalls and CardServiceCalls use this one test and its negation on the same record
// file, so each call appears in exactly one of the two lists, in recorded order.
bool FromTheCardLibrary(const standins::RequestRecord& r) {
  return (r.service == "NationDivide" || r.service == "CountryDiagDivide") &&
         (r.operation == "ice_isA" || r.operation == "MZGeneralDeal");
}

}  // namespace

std::vector<standins::RequestRecord> RoadWorld::IceCalls() const {
  auto calls = standins::ReadRecordFile((dir_ / "ice-calls.jsonl").string());
  calls.erase(std::remove_if(calls.begin(), calls.end(), FromTheCardLibrary), calls.end());
  return calls;
}
std::vector<standins::RequestRecord> RoadWorld::UpdateServiceCalls() const {
  // Unfiltered, so type checks such as ice_isA are included and a test that counts operations has
  // to skip them.
  return standins::ReadRecordFile((dir_ / "update-calls.jsonl").string());
}
std::vector<standins::RequestRecord> RoadWorld::CardServiceCalls() const {
  auto calls = standins::ReadRecordFile((dir_ / "ice-calls.jsonl").string());
  calls.erase(std::remove_if(calls.begin(), calls.end(), [](const auto& r) { return !FromTheCardLibrary(r); }),
              calls.end());
  return calls;
}

}  // namespace road
