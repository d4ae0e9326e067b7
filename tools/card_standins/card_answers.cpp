/*
 * Keeps scripted service replies under "<service>.<business>" selectors and computes the
 * cryptogram answer for the simulated card. LoadFile turns each member of a JSON object into a
 * ScriptedReply and stores it through Set; For looks one up when a request arrives. One mutex
 * guards the map in Set, Clear and For. CardCryptogram uses none of that state and works from the
 * request text and the keys passed in.
 */
#include <json/json.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "card_answers.h"
#include "tools/card_simulator/card_simulator.h"
#include "tools/card_simulator/sim_config.h"

namespace standins {

namespace {

bool IsHex(const std::string& text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

void ScriptedReplies::Set(const std::string& selector, const ScriptedReply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[selector] = reply;
}

void ScriptedReplies::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.clear();
}

std::optional<ScriptedReply> ScriptedReplies::For(const std::string& service, const std::string& business) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = replies_.find(service + "." + business);
  if (it == replies_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later Set or Clear cannot invalidate the
  // caller's reply.
  return it->second;
}

bool ScriptedReplies::LoadFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  Json::Value root;
  Json::CharReaderBuilder builder;
  if (!in || !Json::parseFromStream(builder, in, &root, &error) || !root.isObject()) {
    if (error.empty()) error = "cannot read " + path;
    return false;
  }
  // Set locks once per selector, so a concurrent For can see the file partly loaded. Selectors the
  // file does not name keep their earlier replies.
  for (const auto& selector : root.getMemberNames()) {
    const Json::Value& spec = root[selector];
    ScriptedReply reply;
    reply.result = spec.get("result", 0).asInt();
    for (const auto& key : spec["reply"].getMemberNames())
      reply.entries[platform::Utf8ToWide(key)] = platform::Utf8ToWide(spec["reply"][key].asString());
    for (const auto& message : spec["messages"])
      reply.messages.emplace_back(message.get("code", 0).asInt(), platform::Utf8ToWide(message["text"].asString()));
    Set(selector, reply);
  }
  return true;
}

std::optional<std::string> CardCryptogram(const std::string& requestText, const sim::KeyScheme& keys) {
  const std::string head = "<MAC>\n";
  if (requestText.rfind(head, 0) != 0) return std::nullopt;
  std::vector<std::string> fields;
  std::stringstream rest(requestText.substr(head.size()));
  std::string field;
  while (std::getline(rest, field, '|')) fields.push_back(field);
  static const size_t digits[] = {6, 26, 2, 32, 16, 16, 16, 16};
  if (fields.size() != 8) return std::nullopt;
  for (size_t i = 0; i < 8; ++i)
    if (!IsHex(fields[i], digits[i])) return std::nullopt;
  const sim::Bytes key = keys.OnlineKey(sim::FromHex(fields[3]));
  // Two 16-digit fields join to 32 digits, which is 16 bytes or one SM4 block.
  const sim::Bytes internal = sim::Sm4Encrypt(key, sim::FromHex(fields[4] + fields[5]));
  sim::Bytes external = sim::Sm4Encrypt(key, sim::FromHex(fields[6] + fields[7]));
  // The zeros are appended after encryption, so they stay readable as zeros and this part is 64
  // hexadecimal digits.
  external.resize(32, 0);
  return sim::ToHex(internal) + "|" + sim::ToHex(external);
}

}  // namespace standins
