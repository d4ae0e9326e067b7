#include <time.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "support/ice_settings.h"
#include "standin_support.h"

namespace standins {

namespace {

// Kept per thread because the server pool dispatches several requests at once. Guard::dispatch
// sets the two pointers on entry and clears all three on the way out.
thread_local std::optional<int> refusal;
thread_local Scenario* currentScenario = nullptr;
thread_local std::map<std::string, std::string>* notes = nullptr;

// Answers any request with the scenario's bytes as the reply's parameters,
// in an encapsulation of encoding 1.0.
class MalformedReply : public Ice::Blobject {
 public:
  explicit MalformedReply(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& out, const Ice::Current&) override {
    // The size counts its own four bytes and the two version bytes, and goes out lowest byte
    // first: 300 bytes of content give 306, written as 32 01 00 00 in hex, then 1 and 0 for the
    // encoding.
    const Ice::Int size = static_cast<Ice::Int>(6 + bytes_.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<Ice::Byte>((size >> (8 * i)) & 0xff));
    out.push_back(1);
    out.push_back(0);
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    // Reported as success, so the caller goes on to decode the bytes as a normal reply.
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Record's destructor calls this, and an exception escaping there would end the program, so an Ice
// exception becomes an empty address.
std::string RemoteAddress(const Ice::ConnectionPtr& connection) {
  if (!connection) return std::string();
  try {
    Ice::IPConnectionInfoPtr info = Ice::IPConnectionInfoPtr::dynamicCast(connection->getInfo());
    if (info) return info->remoteAddress + ":" + std::to_string(info->remotePort);
  } catch (const Ice::Exception&) {
  }
  return std::string();
}

// Wraps a servant: applies the scenario, refuses encodings other than 1.0
// and records the request. The encoding of a request is known only once
// its parameters have been read, so both happen after the dispatch (the
// answer goes out after this returns; an exception replaces it).
class Guard : public Ice::DispatchInterceptor {
 public:
  // The scenario and the recorder are held by reference and must outlive the servant.
  Guard(std::string service, Ice::ObjectPtr servant, Scenario& scenario, Recorder& recorder)
      : service_(std::move(service)), servant_(servant), scenario_(scenario), recorder_(recorder) {}

  bool dispatch(Ice::Request& request) override {
    const Ice::Current& current = request.getCurrent();
    // The destructor records the request on every way out, exceptions included; `added` keeps an
    // earlier explicit Add from being repeated. `current` stays a reference because its encoding
    // is filled in during the dispatch, and a copy made here would miss it.
    struct Record {
      Guard& guard;
      const Ice::Current& current;
      std::map<std::string, std::string> arguments;
      bool added = false;
      ~Record() { Add(); }
      void Add() {
        if (added) return;
        added = true;
        RequestRecord record;
        record.service = guard.service_;
        record.operation = current.operation;
        record.mode = static_cast<int>(current.mode);
        record.context.insert(current.ctx.begin(), current.ctx.end());
        record.encoding = Ice::encodingVersionToString(current.encoding);
        record.connection = RemoteAddress(current.con);
        record.arguments = std::move(arguments);
        guard.recorder_.Add(record);
      }
    } record{*this, current, {}};
    notes = &record.arguments;
    currentScenario = &scenario_;
    // Declared after `record`, so it is destroyed first: `notes` is cleared before the map it
    // points to goes away, and the next request on this thread inherits no refusal.
    struct ResetRefusal {
      ~ResetRefusal() {
        refusal.reset();
        notes = nullptr;
        currentScenario = nullptr;
      }
    } resetRefusal;

    Rule rule = scenario_.ForRequest(service_, current.operation);
    Ice::ObjectPtr target = servant_;
    switch (rule.action) {
      case Action::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
        break;
      case Action::Drop:
        // Recorded before the connection goes, so that a caller who sees
        // the loss also sees the request in the record.
        record.Add();
        current.con->close(Ice::ConnectionCloseForcefully);
        // The throw skips the dispatch, so unlike LoseReply the servant never acts on the request.
        throw Ice::ConnectionLostException(__FILE__, __LINE__, 0);
      case Action::Malformed:
        target = new MalformedReply(rule.bytes);
        break;
      case Action::Refuse:
        // Only leaves the result for RefusalResult to return. The dispatch still runs, and the
        // servant itself has to turn the request down.
        refusal = rule.result;
        break;
      case Action::LoseReply:
      case Action::Normal:
      case Action::Answer:
        break;
    }
    bool done = target->ice_dispatch(request);
    if (rule.action == Action::LoseReply) {
      // Acted on; the answer never leaves.
      record.Add();
      current.con->close(Ice::ConnectionCloseForcefully);
      throw Ice::ConnectionLostException(__FILE__, __LINE__, 0);
    }
    // A 3.3 service reads only encoding 1.0.
    if (current.encoding != Ice::Encoding_1_0)
      throw Ice::UnsupportedEncodingException(__FILE__, __LINE__, "the service reads encoding 1.0 only",
                                              current.encoding, Ice::Encoding_1_0);
    return done;
  }

 private:
  std::string service_;
  Ice::ObjectPtr servant_;
  Scenario& scenario_;
  Recorder& recorder_;
};

// Both NowOleDate and NowText read the time here, so a clock fixed by the scenario, in seconds
// since 1970, governs both. The result is in the process's local time zone.
std::tm LocalNow() {
  std::optional<std::int64_t> fixed = currentScenario ? currentScenario->Clock() : std::nullopt;
  time_t now = fixed ? static_cast<time_t>(*fixed) : time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

Ice::ObjectPtr Guarded(const std::string& service, const Ice::ObjectPtr& servant, Scenario& scenario,
                       Recorder& recorder) {
  return new Guard(service, servant, scenario, recorder);
}

Ice::CommunicatorPtr MakeServerCommunicator() {
  Ice::InitializationData data;
  data.properties = Ice::createProperties();
  // Like a 3.3 server: no heartbeats, and idle connections are left alone.
  data.properties->setProperty("Ice.ACM.Server.Heartbeat", "0");
  data.properties->setProperty("Ice.ACM.Server.Close", "0");
  // Delayed answers must not hold up other requests.
  data.properties->setProperty("Ice.ThreadPool.Server.Size", "4");
  // A delayed request sleeps on its pool thread, so with eight of them asleep a further request
  // waits.
  data.properties->setProperty("Ice.ThreadPool.Server.SizeMax", "8");
  // Refusals and dropped connections are on purpose.
  data.properties->setProperty("Ice.Warn.Dispatch", "0");
  data.properties->setProperty("Ice.Warn.Connections", "0");
  // Ice counts this in kilobytes, so messages up to 65,536,000 bytes pass.
  data.properties->setProperty("Ice.MessageSizeMax", "64000");
  return services::ice::MakeCommunicator(data);
}

// The servant is added under its identity and aliases before the adapter is activated, so no early
// request finds it missing. Returns the port actually bound, which matters when `port` is 0, or -1
// when the endpoint is not an IP one.
int Serve(const Ice::CommunicatorPtr& communicator, const std::string& identity, int port,
          const Ice::ObjectPtr& servant, const std::vector<std::string>& aliases) {
  Ice::ObjectAdapterPtr adapter = communicator->createObjectAdapterWithEndpoints(
      identity + "Adapter", "tcp -h 127.0.0.1 -p " + std::to_string(port));
  adapter->add(servant, Ice::stringToIdentity(identity));
  for (const auto& alias : aliases) adapter->add(servant, Ice::stringToIdentity(alias));
  adapter->activate();
  Ice::IPEndpointInfoPtr info = Ice::IPEndpointInfoPtr::dynamicCast(adapter->getEndpoints().at(0)->getInfo());
  return info ? info->port : -1;
}

// Noting a name twice in one request keeps the later value.
void NoteArgument(const std::string& name, const std::string& utf8Value) {
  if (notes) (*notes)[name] = utf8Value;
}

Scenario* CurrentScenario() { return currentScenario; }

// Empty text can mean no dispatch, no Answer rule or an Answer rule with empty text; callers
// cannot tell these apart.
std::string AnswerText(const std::string& service, const std::string& operation) {
  if (!currentScenario) return std::string();
  const Rule rule = currentScenario->For(service, operation);
  return rule.action == Action::Answer ? rule.text : std::string();
}

void SetRefusal(std::optional<int> result) { refusal = result; }
std::optional<int> RefusalResult() { return refusal; }

double NowOleDate() {
  std::tm t = LocalNow();
  // Days from 30 December 1899 to the date (proleptic Gregorian).
  int y = t.tm_year + 1900, m = t.tm_mon + 1;
  // Counts years from March, so that a leap day falls at the end: January and February belong to
  // the year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Days since 1 March. For 15 January the month index is 10, (153 * 10 + 2) / 5 gives 306, and 14
  // more make 320.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the count to 1 January 1970 and 25569 on to the 1899 start. For 1 March 2024, era
  // 5 and doe 8766 give 730485 + 8766 - 719468 + 25569 = 45352; noon that day returns 45352.5.
  const long days = era * 146097L + doe - 719468L + 25569L;
  return days + (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) / 86400.0;
}

// The zero padding matters beyond looks: the national servant strips this text to its digits for a
// trade number, so 2024-03-01 09:05:07 must yield the fourteen digits 20240301090507.
std::wstring NowText() {
  std::tm t = LocalNow();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::wstring(text, text + std::strlen(text));
}

}  // namespace standins
