// A component as a release carries one: registering it notes that it ran in
// the file TUVAK_TEST_REGISTERED names, and, when TUVAK_TEST_CLASS names a
// ProgID, registers a class as a COM server's registration does: the ProgID
// and a second one (the ProgID and ".2") lead to the class
// TUVAK_TEST_CLSID ("new" when unset), whose server is this library's own
// file by its resolved path. With TUVAK_TEST_REGISTRATION_FAILS set it fails
// after it wrote all that. TUVAK_TEST_REGISTERED_AS names a file that gets a
// line "<effective user> <library, resolved>" at each registration. As it
// loads, with TUVAK_TEST_LOAD_HANGS naming a part of its path it never ends,
// and with TUVAK_TEST_LOAD_FORKS naming a file it leaves a process behind it
// (a double fork into a session of its own) that writes its process id there
// and sleeps; with TUVAK_TEST_LOAD_FORKS_BARE the same process then sleeps
// as /bin/sleep started with an empty environment. As it loads, with
// TUVAK_TEST_LOAD_PUSHES set it pushes the line "pushed" into every
// terminal it can reach (its standard ones, its controlling terminal:
// TIOCSTI), and with TUVAK_TEST_LOAD_READS naming a file it reads what is
// waiting in each and writes it there. As it loads, with
// TUVAK_TEST_LOADED_AS naming a file it writes a line "<effective user>"
// there.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

extern "C" __attribute__((visibility("default"))) int DllRegisterServer();

namespace {

// Leaves a process behind (a double fork into a session of its own) that
// writes its process id into `left` and sleeps, `bare`: as /bin/sleep with
// an empty environment.
void LeaveAProcess(const char* left, bool bare) {
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      setsid();
      if (std::FILE* f = std::fopen(left, "a")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
      }
      if (bare) {
        char sleepProgram[] = "/bin/sleep", seconds[] = "300";
        char* argv[] = {sleepProgram, seconds, nullptr};
        char* none[] = {nullptr};
        execve(argv[0], argv, none);
      }
      sleep(300);
      _exit(0);
    }
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

// The descriptors a program's terminal may be reached by: its standard
// ones and its controlling terminal (-1 where it has none).
void ForEachTerminal(void (*use)(int fd, const char* also), const char* also) {
  for (int fd = 0; fd <= 2; ++fd) use(fd, also);
  const int own = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (own >= 0) {
    use(own, also);
    close(own);
  }
}

void Push(int fd, const char*) {
  for (const char* c = "pushed\n"; *c; ++c) ioctl(fd, TIOCSTI, c);
}

void ReadInto(int fd, const char* file) {
  pollfd waiting{fd, POLLIN, 0};
  char line[256];
  if (poll(&waiting, 1, 0) != 1 || (waiting.revents & POLLIN) == 0) return;
  const ssize_t n = read(fd, line, sizeof line);
  if (n <= 0) return;
  if (std::FILE* f = std::fopen(file, "a")) {
    std::fwrite(line, 1, static_cast<std::size_t>(n), f);
    std::fclose(f);
  }
}

__attribute__((constructor)) void OnLoad() {
  if (const char* loaded = std::getenv("TUVAK_TEST_LOADED_AS")) {
    if (std::FILE* f = std::fopen(loaded, "a")) {
      std::fprintf(f, "%d\n", static_cast<int>(geteuid()));
      std::fclose(f);
    }
  }
  if (std::getenv("TUVAK_TEST_LOAD_PUSHES")) ForEachTerminal(Push, nullptr);
  if (const char* said = std::getenv("TUVAK_TEST_LOAD_READS")) ForEachTerminal(ReadInto, said);
  if (const char* left = std::getenv("TUVAK_TEST_LOAD_FORKS")) LeaveAProcess(left, false);
  if (const char* left = std::getenv("TUVAK_TEST_LOAD_FORKS_BARE")) LeaveAProcess(left, true);
  if (const char* hangs = std::getenv("TUVAK_TEST_LOAD_HANGS")) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) && self.dli_fname &&
        std::string(self.dli_fname).find(hangs) != std::string::npos)
      for (;;) pause();
  }
}

}  // namespace

int DllRegisterServer() {
  if (const char* marker = std::getenv("TUVAK_TEST_REGISTERED")) {
    if (std::FILE* f = std::fopen(marker, "a")) {
      std::fputs("registered\n", f);
      std::fclose(f);
    }
  }
  if (const char* as = std::getenv("TUVAK_TEST_REGISTERED_AS")) {
    Dl_info self{};
    char resolved[PATH_MAX];
    const bool named = dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) != 0 && self.dli_fname &&
                       realpath(self.dli_fname, resolved);
    if (std::FILE* f = std::fopen(as, "a")) {
      std::fprintf(f, "%d %s\n", static_cast<int>(geteuid()), named ? resolved : "?");
      std::fclose(f);
    }
  }
  if (const char* name = std::getenv("TUVAK_TEST_CLASS")) {
    namespace reg = platform::registry;
    const std::string progId(name);
    const char* clsidSet = std::getenv("TUVAK_TEST_CLSID");
    const std::string clsid = clsidSet ? clsidSet : "new";
    Dl_info self{};
    char resolved[PATH_MAX];
    const bool named = dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) != 0 && self.dli_fname &&
                       realpath(self.dli_fname, resolved);
    if (!named ||
        !reg::Change([&](reg::Edit& edit) {
          edit.SetValue(reg::Hive::ClassesRoot, progId + "\\CLSID", "", reg::Value::String(clsid));
          edit.SetValue(reg::Hive::ClassesRoot, progId + ".2\\CLSID", "", reg::Value::String(clsid));
          edit.SetValue(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "",
                        reg::Value::String(resolved));
          return true;
        }))
      return -1;  // a failure HRESULT
    if (std::getenv("TUVAK_TEST_REGISTRATION_FAILS")) return -1;
  }
  return 0;
}
