#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "standin_support.h"

namespace standins {

namespace {

// Whitespace is dropped before pairing, so "0a 1B" gives the bytes 0x0A and 0x1B, and "0 a" gives
// 0x0A. Empty text succeeds with no bytes; a bad digit may leave earlier bytes in out.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(digits[i])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return false;
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// Each line is a selector, an action and an optional argument; a repeated selector keeps its last
// rule. On failure the map still holds the lines before the bad one.
bool ParseRules(const std::string& text, std::map<std::string, Rule>& rules, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string selector, action;
    // Blank and comment-only lines are skipped after being counted, so the number in an error
    // matches the text.
    if (!(words >> selector)) continue;
    words >> action;
    Rule rule;
    std::string rest;
    std::getline(words, rest);
    try {
      if (action == "normal") {
        rule.action = Action::Normal;
      } else if (action == "refuse") {
        rule.action = Action::Refuse;
        if (rest.find_first_not_of(" \t") != std::string::npos) rule.result = std::stoi(rest);
      } else if (action == "delay") {
        rule.action = Action::Delay;
        // A missing number makes stoi throw, which the handler below turns into the line's error.
        rule.delayMs = std::stoi(rest);
      } else if (action == "drop") {
        rule.action = Action::Drop;
      } else if (action == "lose") {
        rule.action = Action::LoseReply;
      } else if (action == "malformed") {
        rule.action = Action::Malformed;
        if (!ParseHex(rest, rule.bytes)) throw std::invalid_argument("hex");
      } else if (action == "answer") {
        rule.action = Action::Answer;
        // Only the first word is kept: "answer 2 x" stores "2".
        std::istringstream(rest) >> rule.text;
        if (rule.text.empty()) throw std::invalid_argument("answer");
      } else {
        throw std::invalid_argument("action");
      }
    } catch (const std::exception&) {
      error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
    rules[selector] = rule;
  }
  return true;
}

// Adding the size lets an edit that changes the length show even when the modification time stays
// the same.
std::int64_t FileStamp(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size;
}

}  // namespace

bool Scenario::Parse(const std::string& text, std::string& error) {
  std::map<std::string, Rule> rules;
  if (!ParseRules(text, rules, error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  rules_ = std::move(rules);
  requests_ = 0;
  return true;
}

bool Scenario::LoadFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parse takes the mutex itself, so it must return before the lock below is taken.
  if (!Parse(text.str(), error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = path;
  fileStamp_ = FileStamp(path);
  return true;
}

void Scenario::Set(const std::string& selector, const Rule& rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[selector] = rule;
  requests_ = 0;
}

// The file and its stamp stay, so its rules return only once the file changes.
void Scenario::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  requests_ = 0;
}

// The caller must hold mutex_.
void Scenario::ReloadIfChanged() {
  if (file_.empty()) return;
  std::int64_t stamp = FileStamp(file_);
  if (stamp == fileStamp_) return;
  std::ifstream in(file_);
  std::stringstream text;
  text << in.rdbuf();
  std::map<std::string, Rule> rules;
  std::string error;
  // Stored before parsing, so a bad edit is tried once, not on every lookup.
  fileStamp_ = stamp;
  if (ParseRules(text.str(), rules, error)) {  // a bad edit keeps the old rules
    rules_ = std::move(rules);
    requests_ = 0;
  }
}

void Scenario::SetClock(std::optional<std::int64_t> epochSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = epochSeconds;
}

std::optional<std::int64_t> Scenario::Clock() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_;
}

void Scenario::SetSignatureKey(std::string pem) {
  std::lock_guard<std::mutex> lock(mutex_);
  signatureKey_ = std::move(pem);
}

std::string Scenario::SignatureKey() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signatureKey_;
}

// Neither advances the request counter nor consults the "@" rules.
Rule Scenario::For(const std::string& service, const std::string& operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReloadIfChanged();
  return Lookup(service, operation);
}

Rule Scenario::ForRequest(const std::string& service, const std::string& operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReloadIfChanged();
  // With the counter at 2, this request looks for "@3", which wins over any rule by name.
  auto counted = rules_.find("@" + std::to_string(++requests_));
  if (counted != rules_.end()) return counted->second;
  return Lookup(service, operation);
}

// The most specific key wins: "S.Op", then "Op", then "*", else a default Rule. The caller holds
// mutex_.
Rule Scenario::Lookup(const std::string& service, const std::string& operation) {
  for (const std::string& key : {service + "." + operation, operation, std::string("*")}) {
    auto it = rules_.find(key);
    if (it != rules_.end()) return it->second;
  }
  return Rule();
}

}  // namespace standins
