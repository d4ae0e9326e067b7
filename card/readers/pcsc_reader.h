#pragma once
// XXReader: the readers that PC/SC knows, behind the adapter interface. The
// first two readers whose names contain the port text serve the user card
// (slot 1) and the PSAM (every other slot); both are spoken to in T=0, and
// nothing is written to the trace log.
#include <string>
#include <vector>

#include "card/readers/card_reader_base.h"
#include "card/readers/pcsc_api.h"

namespace chip {

class XXReader : public CardReaderBase {
 public:
  static constexpr int kMaxReaders = 10;

  // Throws std::runtime_error with the error text when PC/SC cannot be used
  // or lists no reader.
  explicit XXReader(const PcscApi& api = SystemPcsc());
  ~XXReader() override;

  // Throws std::runtime_error("pcsc读卡器打开错误！请检查配置。") unless two
  // reader names contain the port text; the handle is never written.
  int Open(int* handle, const char* port) override;
  int Close(int handle) override;
  int ReservedOp(int handle, int slot) override { return 0; }
  int PowerOff(int handle, int slot) override { return 0; }
  int CardInsert(int handle, int slot) override { return 0; }
  int Reset(int handle, int slot, unsigned char* atr, int* atrLength) override;
  int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                  unsigned char* response, int* responseLength) override;

  const std::vector<std::string>& readerNames() const { return readerNames_; }
  const std::string& userCardReaderName() const { return userCardReaderName_; }
  const std::string& psamReaderName() const { return psamReaderName_; }

 private:
  void SelectReader(int slot);
  std::string ErrorText(LONG code) const;

  const PcscApi& api_;
  SCARDCONTEXT pcscContext_ = 0;
  bool contextHeld_ = false;
  // Copies of the names PC/SC listed, in its order (at most kMaxReaders).
  std::vector<std::string> readerNames_;
  int currentReader_ = 0;
  SCARDHANDLE cardHandles_[kMaxReaders] = {};
  std::string userCardReaderName_;
  std::string psamReaderName_;
};

}  // namespace chip
