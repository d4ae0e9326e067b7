#include "tools/card_simulator/sim_reader.h"

#include <cstring>

namespace sim {

int SimReader::Open(int* handle, const char*) {
  if (handle) *handle = 1;
  return 0;
}

int SimReader::PowerOff(int, int slot) {
  simulator_.PowerOff(slot);
  return 0;
}

int SimReader::Reset(int, int slot, unsigned char* atr, int* atrLength) {
  const auto answer = simulator_.Reset(slot);
  if (!answer) return -2;
  if (!atrLength || static_cast<int>(answer->size()) > *atrLength) return chip::kReaderFailure;
  memcpy(atr, answer->data(), answer->size());
  *atrLength = static_cast<int>(answer->size());
  return 0;
}

int SimReader::ApduCommand(int, int slot, const unsigned char* command, int commandLength,
                           unsigned char* response, int* responseLength) {
  if (!command || commandLength < 4) return chip::kReaderFailure;
  auto reply = simulator_.Transmit(slot, Bytes(command, command + commandLength));
  if (reply && (reply->sw & 0xFF00) == 0x6100)
    reply = simulator_.Transmit(slot, Bytes{0x00, 0xC0, 0x00, 0x00,
                                            static_cast<uint8_t>(reply->sw & 0xFF)});
  if (!reply) return chip::kReaderNoAnswer;
  if (reply->sw == 0x9000) {
    if (!responseLength || static_cast<int>(reply->data.size()) > *responseLength)
      return chip::kReaderFailure;
    if (!reply->data.empty()) memcpy(response, reply->data.data(), reply->data.size());
    *responseLength = static_cast<int>(reply->data.size());
  }
  return reply->sw;
}

int SimReader::CardInsert(int, int slot) { return simulator_.Present(slot) ? 0 : -2; }

int SimReader::GetVerInfo(int, char* info) {
  if (!info) return -1;
  strncpy(info, version_.c_str(), 19);
  info[19] = '\0';
  return 0;
}

}  // namespace sim
