#pragma once
// What every stand-in server shares, whatever Slice modules it serves: the
// scenario of answers, the recording of requests and the dispatch guard that
// applies both and refuses requests not in encoding 1.0.

#include <Ice/Ice.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace standins {


// Refuse: the service answers with a failure result. Delay: the request is
// held, then acted on and answered (a client that stopped waiting never
// reads the answer). Drop: the connection goes before the request is acted
// on. LoseReply: the request is acted on, then the connection goes instead
// of the answer.
enum class Action { Normal, Refuse, Delay, Drop, Malformed, Answer, LoseReply };

struct Rule {
  Action action = Action::Normal;
  int delayMs = 0;                  // Delay: wait, then answer normally
  int result = 1;                   // Refuse: the result the service returns
  std::vector<std::uint8_t> bytes;  // Malformed: the reply's parameter bytes
  std::string text;                 // Answer: answer normally, shaped by this text

  static Rule Delay(int ms) { return Make(Action::Delay, ms, 1, {}); }
  static Rule Refuse(int result) { return Make(Action::Refuse, 0, result, {}); }
  static Rule Drop() { return Make(Action::Drop, 0, 1, {}); }
  static Rule Malformed(std::vector<std::uint8_t> bytes) { return Make(Action::Malformed, 0, 1, std::move(bytes)); }
  static Rule Answer(std::string text) {
    Rule rule = Make(Action::Answer, 0, 1, {});
    rule.text = std::move(text);
    return rule;
  }

 private:
  static Rule Make(Action action, int delayMs, int result, std::vector<std::uint8_t> bytes) {
    Rule rule;
    rule.action = action;
    rule.delayMs = delayMs;
    rule.result = result;
    rule.bytes = std::move(bytes);
    return rule;
  }
};

// Rules by selector: "@N" (the N-th request since the rules were set or the
// file last read, counted over every service of the server: a fault at one
// step of a sequence), "Service.Operation", "Operation" or "*", most
// specific first. A scenario file has one rule a line:
//   <selector> normal | refuse [result] | delay <ms> | drop | lose | malformed [hex bytes] | answer <text>
// What an answer text shapes is told by the operation that reads it.
// with "#" comments. A file given to LoadFile is read again when it changes.
class Scenario {
 public:
  bool Parse(const std::string& text, std::string& error);
  bool LoadFile(const std::string& path, std::string& error);
  void Set(const std::string& selector, const Rule& rule);
  void Clear();
  Rule For(const std::string& service, const std::string& operation);
  // For() for a request arriving: counts it, and a rule "@N" for its
  // number goes first.
  Rule ForRequest(const std::string& service, const std::string& operation);

  // The services' clock: a fixed time (seconds since the epoch, read as
  // local time) in place of the real one; nullopt gives the real clock back.
  void SetClock(std::optional<std::int64_t> epochSeconds);
  std::optional<std::int64_t> Clock();

  // A PEM public key: the outpatient service then commits a trade only when
  // its card signature verifies with it. Empty: signatures go unchecked.
  void SetSignatureKey(std::string pem);
  std::string SignatureKey();

 private:
  void ReloadIfChanged();
  std::mutex mutex_;
  Rule Lookup(const std::string& service, const std::string& operation);
  std::map<std::string, Rule> rules_;
  int requests_ = 0;  // since the rules were last set
  std::optional<std::int64_t> clock_;
  std::string signatureKey_;
  std::string file_;
  std::int64_t fileStamp_ = -1;
};

struct RequestRecord {
  std::string service;
  std::string operation;
  int mode = 0;  // 0 normal, 1 nonmutating, 2 idempotent
  std::map<std::string, std::string> context;
  std::string encoding;  // "1.0"
  // The client's address ("ip:port"): requests of one connection share it.
  std::string connection;
  // What a servant noted of the request's parameters (UTF-8 texts).
  std::map<std::string, std::string> arguments;
};

// Every request, in arrival order; also appended to a file as JSON lines
// when one is given.
class Recorder {
 public:
  // The file the records are appended to from now on, open for appending
  // (the one the program made before it served); not open: none.
  void WriteTo(platform::FileDescriptor file);
  void Add(const RequestRecord& record);
  std::vector<RequestRecord> Records() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RequestRecord> records_;
  platform::FileDescriptor file_;
};

// Reads the records of a recording file.
std::vector<RequestRecord> ReadRecordFile(const std::string& path);

// Wraps a servant: applies the scenario, refuses encodings other than 1.0
// and records the request (with what the servant noted of it).
Ice::ObjectPtr Guarded(const std::string& service, const Ice::ObjectPtr& servant, Scenario& scenario,
                       Recorder& recorder);

// A communicator set up as a 3.3 server's: the project's peer settings, no
// heartbeats, no idle close, a few dispatch threads.
Ice::CommunicatorPtr MakeServerCommunicator();
// Serves the servant as the identity (and as each alias) on 127.0.0.1
// (port 0: a free port) in an adapter of its own; returns the bound port.
// Throws Ice exceptions.
int Serve(const Ice::CommunicatorPtr& communicator, const std::string& identity, int port,
          const Ice::ObjectPtr& servant, const std::vector<std::string>& aliases = {});

// The scenario of the request being dispatched on this thread (null outside
// a dispatch).
Scenario* CurrentScenario();
// The text of the scenario's "answer" rule for the operation being
// dispatched on this thread, or "" when its rule is another.
std::string AnswerText(const std::string& service, const std::string& operation);

// Set by the dispatch guard for the request being dispatched on this thread.
void SetRefusal(std::optional<int> result);
std::optional<int> RefusalResult();

// Notes a parameter of the request being dispatched on this thread for its record.
void NoteArgument(const std::string& name, const std::string& utf8Value);

// A refusal: the scenario's result and one error message.
template <class Seq>
bool Refused(int& result, Seq& messages, const char* operation) {
  std::optional<int> refusal = RefusalResult();
  if (!refusal) return false;
  result = *refusal;
  typename Seq::value_type message;
  message.level = 2;
  message.code = 9001;
  message.text = L"替身服务拒绝了 " + std::wstring(operation, operation + std::char_traits<char>::length(operation));
  messages.push_back(message);
  return true;
}

// The current local time (or the scenario's fixed clock) as an OLE
// Automation date and as "YYYY-MM-DD HH:MM:SS".
double NowOleDate();
std::wstring NowText();

}  // namespace standins
