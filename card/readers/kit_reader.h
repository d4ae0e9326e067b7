#pragma once
// The adapters over the makers' reader kits. Eight of them are one design
// (KitReader) that differs in a few points, held in one row of a table each;
// CCommReader passes every call straight to the MW kit.
//
// A kit is loaded by name only when its adapter opens: "lib<NAME>.so" from
// the card library's folder, else from the loader's search path. A missing
// kit fails that adapter's open, nothing else.
#include <functional>
#include <memory>
#include <string>

#include "card/readers/card_reader_base.h"
#include "platform/shared_library.h"

namespace chip {

struct KitSpec {
  const char* library;        // kit library stem, e.g. "MW_LCSSSReader"
  const char* prefix;         // prefix of its exports, e.g. "MW_" ("MT_SI" has no underscore)
  const char* apduFunction;   // name of the APDU export after the prefix
  const char* tag;            // log tag of the command lines
  bool showCallerCommand;     // after GET RESPONSE the log shows the caller's first five bytes
  bool patternA;              // 69 82 gives -2, and a kit answer of 0 gives -30 unlogged
  bool resetSeparator;        // a reset writes the separator block
  bool kitVersion;            // GetVerInfo asks the kit (<prefix>GetVerInfo)
  bool retryOn6D00;           // one more try when the card answers 6D00
};

extern const KitSpec kEcKit, kHdKit, kMhKit, kMt2Kit, kMwKit, kT10Kit, kYcKit, kYtKit;

// One exchange with the card through a kit or a service: the command (a
// buffer of the procedure's own), the response buffer with its capacity in,
// the count out; the kit's result.
using KitExchange = std::function<int(unsigned char* command, int length,
                                      unsigned char* response, int* responseLength)>;

// The APDU procedure of the kit adapters: the exchange, a 6D00 retry when the
// row asks, one GET RESPONSE for 61xx, the row's code translation and the
// trace lines of `reader` (never for a PIN-bearing command).
int KitApduProcedure(CardReaderBase& reader, const KitSpec& spec, const KitExchange& exchange,
                     const unsigned char* command, int commandLength, unsigned char* response,
                     int* responseLength);

// The kit's operations, bound by name when the adapter opens.
struct KitFunctions {
  int (*open)(int* handle, const char* port) = nullptr;
  int (*close)(int handle) = nullptr;
  int (*reset)(int handle, int slot, unsigned char* atr, int* atrLength) = nullptr;
  int (*powerOff)(int handle, int slot) = nullptr;
  int (*apdu)(int handle, int slot, unsigned char* command, int commandLength,
              unsigned char* response, int* responseLength) = nullptr;
  int (*cardInsert)(int handle, int slot) = nullptr;
  int (*verInfo)(char* info) = nullptr;  // only when the row asks for it

  // Binds the six operations (and the version query when asked); false when
  // one of them is missing.
  bool Bind(const platform::SharedLibrary& kit, const std::string& prefix, const std::string& apduName,
            bool withVerInfo);
};

class KitReader : public CardReaderBase {
 public:
  explicit KitReader(const KitSpec& spec);

  int Open(int* handle, const char* port) override;
  int Close(int handle) override;
  int ReservedOp(int handle, int slot) override;
  int PowerOff(int handle, int slot) override;
  int Reset(int handle, int slot, unsigned char* atr, int* atrLength) override;
  int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                  unsigned char* response, int* responseLength) override;
  int CardInsert(int handle, int slot) override;
  int GetVerInfo(int handle, char* info) override;

  const KitSpec& spec() const { return spec_; }

 private:
  bool Ready();

  const KitSpec& spec_;
  std::unique_ptr<platform::SharedLibrary> kit_;
  KitFunctions fn_;
  bool bound_ = false;
};

class CECReader : public KitReader { public: CECReader() : KitReader(kEcKit) {} };
class CHDReader : public KitReader { public: CHDReader() : KitReader(kHdKit) {} };
class CMHReader : public KitReader { public: CMHReader() : KitReader(kMhKit) {} };
class CMT2Reader : public KitReader { public: CMT2Reader() : KitReader(kMt2Kit) {} };
class CMWReader : public KitReader { public: CMWReader() : KitReader(kMwKit) {} };
class CT10Reader : public KitReader { public: CT10Reader() : KitReader(kT10Kit) {} };
class CYCReader : public KitReader { public: CYCReader() : KitReader(kYcKit) {} };
class CYTReader : public KitReader { public: CYTReader() : KitReader(kYtKit) {} };

// The default adapter for an unknown maker code: the MW kit without any of
// the kit adapters' additions (no log, no GET RESPONSE, no code translation).
class CCommReader : public CardReaderBase {
 public:
  CCommReader();
  int Open(int* handle, const char* port) override;
  int Close(int handle) override;
  int PowerOff(int handle, int slot) override;
  int Reset(int handle, int slot, unsigned char* atr, int* atrLength) override;
  int ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                  unsigned char* response, int* responseLength) override;
  // Presence is not asked of the kit.
  int CardInsert(int handle, int slot) override { return 0; }

 private:
  bool Ready();
  std::unique_ptr<platform::SharedLibrary> kit_;
  KitFunctions fn_;
  bool bound_ = false;
};

}  // namespace chip
