#pragma once
// The counter road as a HIS drives it: his-console loading libTuvakRx.so
// from an installed component folder with the stand-in kits beside it (a run
// folder, scripts/lay-run-folder), the stand-in services as
// separate programs (the QELN one on its fixed port 17007), the simulated
// card behind the stand-in reader kit or behind pcscd's virtual reader, and
// the stand-in PIN pad. Everything the road leaves lands under dir(); what
// the card holder "types" (the pad's and the dialogs' scripts) stays under
// holder(), outside it.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "standin_support.h"

namespace road {

namespace fs = std::filesystem;

enum class Reader { Kit, Pcsc };

struct Options {
  Reader reader = Reader::Kit;
  bool newGenerationPsam = false;
  std::string iceScenario;                  // scenario lines for tuvak-ice-standins
  std::vector<std::string> padScript;       // further lines of the PIN pad's script
  std::vector<std::string> dialogs;         // the dialog layer's answers, in turn
  std::map<std::string, std::string> pharmecy;  // settings of section Pharmecy over the counter's
  std::string simConfig;                    // the simulator's JSON setup (newGenerationPsam aside)
  std::string signatureKey;                 // PEM file the outpatient stand-in checks card signatures with
  fs::path component;                       // the run folder (default: the build's, RunFolder())
  // The update service's release: a folder (filelist.xml and the signed
  // files) and its version. Default: an empty one of the component's version.
  fs::path updateRelease;
  std::string updateVersion = "1.00.0100";
  std::map<std::string, std::string> environment;  // further variables for the programs the world starts
  // his-console reports the CPU time of each call and the reader kit's share
  // of it (Answer::cpuUs, Answer::kitCpuUs).
  bool measureCpu = false;
};

struct Answer {
  std::string method;
  std::string document;  // what his-console printed for the call
  long ms = -1;
  long cpuUs = -1;     // with Options::measureCpu: the HIS process's CPU time in the call
  long kitCpuUs = -1;  // of it, the stand-in reader kit's and the simulated card's
};

// A child program, stopped (SIGTERM, then SIGKILL) and reaped at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& output);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class RoadWorld {
 public:
  explicit RoadWorld(Options options);
  ~RoadWorld();

  // Runs his-console with the steps, one object for all of them. Each step
  // is the method and its arguments; "@name" names a file of examples/,
  // copied into the world with "{tradeno}" replaced; an argument "{tradeno}"
  // is the trade number of the latest answer that carried one.
  // beforeStep, when given, runs with each step's index before it is sent.
  std::vector<Answer> Run(const std::vector<std::vector<std::string>>& steps,
                          const std::function<void(size_t)>& beforeStep = nullptr);

  // One his-console process kept for step after step, as Run drives it; the
  // trade number carries from answer to answer. Finish (or the destructor)
  // ends it and sets consoleStatus(). It registers the world's component
  // first, unless told not to: a HIS started anew after an update creates
  // the object that the registry names. In a process group of its own when
  // asked (a HIS started from a terminal, whose group the terminal's
  // signals reach).
  class Console {
   public:
    explicit Console(RoadWorld& world, bool registerComponent = true, bool ownGroup = false);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    // Nothing when the step cannot be sent; an answer without its time
    // (ms -1) when his-console ended before it finished answering. The step
    // "new" (a further object) has no answer: it returns at once.
    std::optional<Answer> Step(const std::vector<std::string>& step);
    void Finish();
    pid_t pid() const { return pid_; }

   private:
    RoadWorld& world_;
    pid_t pid_ = -1;
    int toConsole_ = -1;
    FILE* fromConsole_ = nullptr;
    std::string tradeno_;
  };

  // The port of a stand-in service identity ("MZDivide", "QELNDivide").
  int Port(const std::string& identity) const { return ports_.at(identity); }
  int consoleStatus() const { return consoleStatus_; }

  const fs::path& dir() const { return dir_; }
  const fs::path& holder() const { return holder_; }
  const fs::path& component() const { return component_; }
  fs::path callLog() const;
  fs::path cardTrace() const { return dir_ / "card-trace.txt"; }
  fs::path kitCpuFile() const { return dir_ / "kit-cpu"; }
  fs::path receiptPdf() const { return dir_ / "receipt.pdf"; }
  // The printed receipt's text as pdftotext -layout lays it out ("" when
  // nothing was printed).
  std::string receiptText() const;
  std::string padTrace() const;
  std::string dialogTranscript() const;
  // The central services' calls: the settlement component's (IceCalls) and
  // the card library's (CardServiceCalls), told apart by what each side
  // sends: the card library checks the type and calls MZGeneralDeal of the
  // off-site and credential services, the settlement component neither.
  std::vector<standins::RequestRecord> IceCalls() const;
  std::vector<standins::RequestRecord> CardServiceCalls() const;
  std::vector<standins::RequestRecord> UpdateServiceCalls() const;
  // Where updates are installed (InstallDir).
  fs::path installDir() const { return dir_ / "install"; }
  // The update service serves `release` as `version` from here on (a new
  // stand-in, which the counter's settings name).
  void ServeUpdate(const fs::path& release, const std::string& version);

 private:
  void StartServices();
  void StartUpdateStandin(const fs::path& release, const std::string& version);
  void LaySettings();
  std::string SubstitutedFile(const std::string& name, const std::string& tradeno);

  Options options_;
  // The holder's folder first: the world's registry and root are the ones
  // set while both live.
  platform::testing::TempWorld holderWorld_;
  platform::testing::TempWorld world_;
  fs::path dir_, holder_;
  fs::path component_;
  std::vector<std::unique_ptr<platform::testing::ScopedEnv>> env_;
  std::unique_ptr<Child> iceStandins_, updateStandin_;
  std::map<std::string, int> ports_;
  int consoleStatus_ = -1;
};

// Where the built programs and libraries are.
fs::path BinDir();
// The build's run folder: the installed component with the stand-ins beside
// it, laid by the test run_folder (scripts/lay-run-folder).
fs::path RunFolder();
fs::path ExamplesDir();
std::string ReadText(const fs::path& path);
// The text of an element of a document ("" when it has none).
std::string Element(const std::string& document, const std::string& name);
// A fresh RSA-1024 key: the private half for the card, the public half for
// the service that checks its signatures.
void WriteCardKey(const fs::path& privatePem, const fs::path& publicPem);
// The card's files as the kit left them at its last close: "<file>" (and
// "<file>/<record>") to hex, cyclic records joined by spaces, newest first.
std::map<std::string, std::string> CardFilesAtLastClose(const std::string& trace);

}  // namespace road
