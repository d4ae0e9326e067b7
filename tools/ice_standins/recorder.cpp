#include <json/json.h>

#include <cstdio>
#include <fstream>

#include "platform/fd_write.h"
#include "standin_support.h"

namespace standins {

namespace {

// The line with every control character escaped as JSON escapes one: the
// writer escapes those below the space; DEL and the C1 controls (U+0080 to
// U+009F, which a terminal acts on) it leaves as they are. A line so holds
// nothing that a terminal or a reader of lines acts on, whatever a caller
// sent.
std::string ControlsEscaped(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  char escaped[8];
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    if (c == 0x7f) {
      out += "\\u007f";
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
      out += escaped;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void Recorder::WriteTo(platform::FileDescriptor file) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = std::move(file);
}

void Recorder::Add(const RequestRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(record);
  if (!file_) return;
  Json::Value line;
  line["service"] = record.service;
  line["operation"] = record.operation;
  line["mode"] = record.mode;
  line["encoding"] = record.encoding;
  line["context"] = Json::Value(Json::objectValue);
  for (const auto& [key, value] : record.context) line["context"][key] = value;
  line["connection"] = record.connection;
  line["arguments"] = Json::Value(Json::objectValue);
  for (const auto& [key, value] : record.arguments) line["arguments"][key] = value;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  // A line the file does not take (a full disk) is lost; the record in
  // memory stays.
  const std::string text = ControlsEscaped(Json::writeString(builder, line)) + "\n";
  static_cast<void>(platform::WriteAll(file_.get(), text.data(), text.size()));
}

std::vector<RequestRecord> Recorder::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void Recorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

std::vector<RequestRecord> ReadRecordFile(const std::string& path) {
  std::vector<RequestRecord> records;
  std::ifstream in(path);
  std::string text;
  Json::CharReaderBuilder builder;
  while (std::getline(in, text)) {
    Json::Value line;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &line, &errors)) continue;
    RequestRecord record;
    record.service = line["service"].asString();
    record.operation = line["operation"].asString();
    record.mode = line["mode"].asInt();
    record.encoding = line["encoding"].asString();
    for (const auto& key : line["context"].getMemberNames()) record.context[key] = line["context"][key].asString();
    record.connection = line["connection"].asString();
    for (const auto& key : line["arguments"].getMemberNames())
      record.arguments[key] = line["arguments"][key].asString();
    records.push_back(record);
  }
  return records;
}

}  // namespace standins
