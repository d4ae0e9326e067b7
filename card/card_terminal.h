#pragma once
// The card library's one terminal: owns the reader adapter between device
// open and close, builds every command to the user card (slot 1) and the PSAM
// (slot 2) from its templates, sends it and keeps the status word.
#include <memory>
#include <string>

#include "card/readers/card_reader_base.h"

namespace chip {

// The first byte of the identification code of cards issued in the home region.
constexpr unsigned char kHomeRegionCode = 0x37;

// Asks which maker's reader is attached (AutoGetProviderName of the probe).
using ProviderProbe = int (*)(char* code);

class CardTerminal {
 public:
  CardTerminal();
  ~CardTerminal();
  CardTerminal(const CardTerminal&) = delete;
  CardTerminal& operator=(const CardTerminal&) = delete;

  // Command operations: each returns the status word with 0x9000 as 0, or a
  // negative adapter code, and keeps it in lastStatus. Without a reader they
  // throw the RequireReader exception. Response buffers hold at least the
  // response length each sets (length + 2 for reads, 255 for INTERNAL
  // AUTHENTICATE); `received`, when given, gets the number of bytes that came.
  // ReadBinary fails with -1 when more bytes came than `length`.
  int ExternalAuthenticate(unsigned char keyId, const unsigned char* data, int length);
  int GetChallenge(unsigned char* response, int length, int* received = nullptr);
  int InternalAuthenticate(const unsigned char* data, int length, unsigned char* response,
                           int* received = nullptr);
  int ReadBinary(bool bySfi, unsigned char sfi, unsigned char offsetHigh, unsigned char offsetLow,
                 unsigned char* response, int length, int* received = nullptr);
  int ReadRecord(bool bySfi, unsigned char p2Mode, unsigned char record, unsigned char sfi,
                 unsigned char* response, int length, int* received = nullptr);
  // kind 0 empty P3; 1 by file id; 2 EF under the current DF; 3 by DF name;
  // 4 next DF of that name; another kind sends nothing and returns 0.
  // `responseLength` gives the buffer's capacity and receives the count.
  int SelectFile(int kind, const unsigned char* data, int length, unsigned char* response,
                 int* responseLength);
  // As SelectFile, with 1 for 6A82 (file not found).
  int SelectWithStatus(int kind, const unsigned char* data, int length, unsigned char* response,
                       int* responseLength);
  int UpdateBinary(bool bySfi, unsigned char sfi, unsigned char offsetHigh,
                   unsigned char offsetLow, const unsigned char* data, int length);
  int UpdateRecord(bool bySfi, unsigned char p2Mode, unsigned char record, unsigned char sfi,
                   const unsigned char* data, int length);
  int VerifyPin(const unsigned char* data, int length, bool p2Flag);
  int PsamInitForCrypt(unsigned char keyUsage, unsigned char keyVersion, const unsigned char* data,
                       int length, unsigned char* response, int* responseLength);
  int PsamCrypt(const unsigned char* data, int length, unsigned char* response,
                int* responseLength);
  int AppendCycleRecord(unsigned char sfi, const unsigned char* data, int length,
                        unsigned char* response, int* responseLength);

  // Device operations: the adapter's result unchanged. `atrLength` gives the
  // buffer's capacity and receives the ATR's length.
  int ResetCard(unsigned char* atr, int* atrLength);
  int PowerOffCard();
  int CardInsert(int handle, int slot);
  int GetReaderVerInfo(int handle, char* info);

  // Throws "读卡器未成功初始化！" (function 45, -1) when there is no adapter.
  void RequireReader() const;

  // Chooses, creates and opens the adapter; the adapter's open result, or -1
  // when the probe fails. An adapter still open is closed first.
  int ReaderInit(const std::string& unused1, const std::string& unused2);
  // The adapter for a maker code (upper-cased by the caller).
  static std::unique_ptr<CardReaderBase> CreateReader(const std::string& makerCode);
  // Closes and deletes the adapter; its close result (0 without one).
  int CloseReader(int handle);
  // Lets go of the adapter without a call into it or its kit: it stays, with
  // its reader as it is, until the process ends.
  void AbandonReader();

  // Sets cardVersion from the user card's FCI or identification code.
  int DetectCardVersion();

  // Sends a command unchanged to the user card (the signing library's
  // transport); 0x9000 stays 0x9000; -1 without an adapter.
  int ExchangeWithUserCard(const unsigned char* command, int length, unsigned char* response,
                           int* responseLength);

  // Security procedures between the user card and the PSAM (security.cpp).
  // Factors are 8 bytes. The two authentications return the EXTERNAL
  // AUTHENTICATE status (0 success) and throw on their earlier steps; the
  // legality checks return 0 genuine, -1 counterfeit.
  int AuthenticateUserCard(unsigned char keyVersion, unsigned char keyId,
                           const unsigned char* factor);
  int AuthenticateCardV3(unsigned char keyVersion, unsigned char keyId,
                         const unsigned char* factor);
  int CheckCardLegality(const unsigned char* factor);
  int CheckCardLegalityV3(const unsigned char* factor);
  // `idRecord`: the identification record as read (tag, length, 16 bytes).
  int OnlineCardAuth(const unsigned char* idRecord, int idRecordLength,
                     const unsigned char* tail, const std::string& versionText,
                     int* externalResult, std::string* message);
  // `factor`: 8 bytes, or empty when the person read has not run.
  int UnlockPin(const std::string& factor, std::string* message);

  // For tests and the in-process simulator front end.
  void AdoptReader(std::unique_ptr<CardReaderBase> reader) { reader_ = std::move(reader); }
  void SetProviderProbe(ProviderProbe probe) { probe_ = probe; }
  CardReaderBase* reader() const { return reader_.get(); }

  int lastStatus = 0;
  int commandLength = 0;
  unsigned char command[5 + 255] = {};
  int readerHandle = -1;
  int currentSlot = -1;
  unsigned char psamKind = 0;
  unsigned char modeKeyVersion = 0;
  unsigned char modeKeyId = 0;
  int deviceMode = 0;
  bool readerServicePresent = false;
  unsigned char atrTail[13] = {};
  unsigned char cardFactor[8] = {};
  std::string cardVersion;
  unsigned char homeRegionCode = kHomeRegionCode;

 private:
  // Fills the header from a template and copies the data (at most 255 bytes).
  void Build(const unsigned char* header, unsigned char p1, unsigned char p2, unsigned char p3,
             const unsigned char* data, int length);
  int Send(unsigned char* response, int* responseLength);

  std::unique_ptr<CardReaderBase> reader_;
  ProviderProbe probe_;
};

// The transport handed to the card signing library.
int CardApduExchange(const unsigned char* command, int length, unsigned char* response,
                     int* responseLength);

}  // namespace chip
