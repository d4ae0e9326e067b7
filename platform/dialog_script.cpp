// The scripted form of the dialogs: answers come from the file named by
// TUVAK_DIALOG_SCRIPT, one line per dialog; what the dialogs show goes to the
// file named by TUVAK_DIALOG_TRANSCRIPT.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <sstream>

#include "platform/dialog_forms.h"

namespace platform::dialog::detail {

// A blank line gives an empty list, which TakeLine relies on to pass over it. A carriage return
// counts as a blank too, so script lines may end in CR LF.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

namespace {

// Takes the first answer line of the script when it is for `kind` and
// removes it from the file; the file is locked meanwhile.
std::optional<std::vector<std::string>> TakeLine(const std::string& path, const std::string& kind) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::string>> result;
  // The lock spans both the reading and the rewriting, so that two processes taking answers this
  // way cannot get the same line.
  if (flock(fd, LOCK_EX) == 0) {
    std::string all;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    size_t pos = 0;
    while (pos < all.size()) {
      size_t end = all.find('\n', pos);
      size_t next = end == std::string::npos ? all.size() : end + 1;
      std::string line = all.substr(pos, (end == std::string::npos ? all.size() : end) - pos);
      auto tokens = Tokens(line);
      // Blank lines and comments are stepped over but stay in the file. The test for emptiness
      // comes first, as there is no first token to look into otherwise.
      if (tokens.empty() || tokens[0][0] == '#') {
        pos = next;
        continue;
      }
      // Only the first answer line counts. When it is for another kind of dialog it stays in place
      // and the result is nothing, so the script's order must match the order of the dialogs. A
      // line holding the kind alone gives an empty list, which is not the same as nothing.
      if (tokens[0] == kind) {
        tokens.erase(tokens.begin());
        result = tokens;
        // Everything before the line is kept, comments included: in "# a\nwait cancel@50\nkeys
        // 1\n" the wait line starts at 4 and the next at 19, which leaves "# a\nkeys 1\n".
        std::string rest = all.substr(0, pos) + all.substr(next);
        // The rest over the old text, then cut at its end: emptying the file
        // first would free its blocks only to take them again.
        size_t off = 0;
        // pwrite takes its own offset, since the reading above left the file position at the end.
        while (off < rest.size()) {
          ssize_t w = pwrite(fd, rest.data() + off, rest.size() - off, static_cast<off_t>(off));
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
        // The rest is shorter than the old text, so without the cut the old tail would follow it
        // and be read as further answers.
        const int cut = ftruncate(fd, static_cast<off_t>(off));
        (void)cut;
      }
      break;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return result;
}

// Line breaks are written as escapes, so that a record stays on one line of the transcript
// whatever the dialog's text holds.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// Does nothing when no transcript is named, and a transcript that cannot be opened or written
// never changes a dialog's outcome. O_APPEND with a single write puts the line after whatever
// other processes have added.
void Record(const std::string& line) {
  const char* path = std::getenv("TUVAK_DIALOG_TRANSCRIPT");
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string l = line + "\n";
  ssize_t w = write(fd, l.data(), l.size());
  (void)w;
  close(fd);
}

// A wait that cancels itself at set times, counted in milliseconds from its construction. It shows
// nothing; its one record is written by Close, with the last position and the number of cancels
// handed out.
class ScriptWait : public WaitForm {
 public:
  ScriptWait(const WaitOptions& options, std::vector<long> cancelsAt)
      : options_(options), cancelsAt_(cancelsAt.begin(), cancelsAt.end()),
        opened_(std::chrono::steady_clock::now()) {}
  void Progress(int) override {}
  WaitInput Input() override {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - opened_).count();
    // One call hands out at most one cancel, and only the front time is looked at. With 100 and 50
    // in that order, the 50 is not reported before the 100 has come due.
    if (cancelsAt_.empty() || elapsed < cancelsAt_.front()) return WaitInput::None;
    cancelsAt_.pop_front();
    ++cancels_;
    return WaitInput::Cancel;
  }
  void Close(int position) override {
    Record("wait caption=" + Quoted(options_.caption) + " text=" + Quoted(options_.text) +
           " max=" + std::to_string(options_.progressMax) +
           " tick=" + std::to_string(options_.tick.count()) +
           " position=" + std::to_string(position) + " cancels=" + std::to_string(cancels_));
  }

 private:
  WaitOptions options_;
  std::deque<long> cancelsAt_;
  std::chrono::steady_clock::time_point opened_;
  int cancels_ = 0;
};

// Plays back the scripted key presses. Show only remembers the latest prompt and mask count, and
// the destructor records them, so the transcript tells what was on show last and holds the number
// of masks, not the digits.
class ScriptKeys : public KeyEntry {
 public:
  ScriptKeys(std::string caption, std::deque<KeyPress> keys)
      : caption_(std::move(caption)), keys_(std::move(keys)) {}
  ~ScriptKeys() override {
    Record("keys caption=" + Quoted(caption_) + " prompt=" + Quoted(prompt_) + " shown=" +
           std::string(masked_, '*'));
  }
  void Show(const std::string& prompt, size_t masked) override {
    prompt_ = prompt;
    masked_ = masked;
  }
  std::optional<KeyPress> Next(std::chrono::milliseconds) override {
    // Once the script's keys are used up the entry reports itself closed, so a caller that loops
    // for keys gets an end instead of waiting. The time-out plays no part, as keys are ready at
    // once.
    if (keys_.empty()) return KeyPress{KeyKind::Closed, 0};
    KeyPress k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  std::string caption_;
  std::deque<KeyPress> keys_;
  std::string prompt_;
  size_t masked_ = 0;
};

class ScriptForm : public Form {
 public:
  explicit ScriptForm(std::string path) : path_(std::move(path)) {}

  std::optional<int> MessageBox(const std::string& text, const std::string& caption,
                                Buttons buttons, Focus focus) override {
    auto line = TakeLine(path_, "msgbox");
    // A line without an answer word has been taken from the script by now, but leaves no record.
    if (!line || line->empty()) return std::nullopt;
    const std::string& a = (*line)[0];
    // Stays empty for an unknown word: the box then counts as not shown, yet it is recorded with
    // answer=none.
    std::optional<int> answer;
    if (a == "ok")
      answer = kOk;
    else if (a == "cancel")
      answer = kCancel;
    else if (a == "enter")
      answer = focus == Focus::Cancel && buttons == Buttons::OkCancel ? kCancel : kOk;
    Record("msgbox caption=" + Quoted(caption) + " text=" + Quoted(text) +
           " buttons=" + (buttons == Buttons::Ok ? "ok" : "ok,cancel") +
           " focus=" + (focus == Focus::Ok ? "ok" : "cancel") + " answer=" +
           (answer ? std::to_string(*answer) : "none"));
    return answer;
  }

  std::unique_ptr<WaitForm> OpenWait(const WaitOptions& options, const WhileComing&) override {
    auto line = TakeLine(path_, "wait");
    if (!line) return nullptr;
    std::vector<long> cancels;
    for (const auto& t : *line) {
      // "fail" plays a form that cannot open its window; the line is used up all the same.
      if (t == "fail") return nullptr;
      // The number starts after the seven characters of "cancel@": "cancel@250" cancels 250 ms
      // after the opening. Without a number strtol gives 0, a cancel due at once.
      if (t.rfind("cancel@", 0) == 0) cancels.push_back(std::strtol(t.c_str() + 7, nullptr, 10));
    }
    return std::make_unique<ScriptWait>(options, cancels);
  }

  std::unique_ptr<KeyEntry> OpenKeys(const KeyEntryLayout& layout) override {
    const std::string& caption = layout.caption;
    auto line = TakeLine(path_, "keys");
    if (!line) return nullptr;
    std::deque<KeyPress> keys;
    // A word of digits is one press for each digit: "12 del 3 ok" becomes 1, 2, Delete, 3,
    // Confirm. Characters other than digits in such a word are dropped.
    for (const auto& t : *line) {
      if (t == "del")
        keys.push_back({KeyKind::Delete, 0});
      else if (t == "ok")
        keys.push_back({KeyKind::Confirm, 0});
      else if (t == "esc")
        keys.push_back({KeyKind::Decline, 0});
      else if (t == "fail")
        return nullptr;
      else
        for (char c : t)
          if (c >= '0' && c <= '9') keys.push_back({KeyKind::Digit, c});
    }
    return std::make_unique<ScriptKeys>(caption, std::move(keys));
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Form> OpenScriptForm() {
  const char* path = std::getenv("TUVAK_DIALOG_SCRIPT");
  // An empty value counts as unset. The file itself is opened afresh for each dialog, in TakeLine.
  if (!path || !*path) return nullptr;
  return std::make_unique<ScriptForm>(path);
}

}  // namespace platform::dialog::detail
