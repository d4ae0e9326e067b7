/*
 * Declares the binary face of the component: its class, library and application identifiers, two
 * program names and one abstract interface through which a host calls. CPharmecy implements the
 * methods; a call that answers with a document hands it out through its last BSTR*, while
 * CardInsertState, GetDevIdAfterOpen and GetDrugStoreID fill a value and an error text. InitPB6Env
 * only sets a flag, read when a later call creates its XML codec, so a host that wants the PB6
 * form calls it before those calls.
 */
#pragma once
// The contract between the HIS and TuvakRx: the coclass Pharmecy and its dual
// interface IPharmecy with the 25 methods in dispid order (1 to 25) after the
// seven IUnknown/IDispatch entries. Hosts include this header; the library
// implements it.
#include "platform/com_runtime/interfaces.h"

// {003366C6-D9F6-4A37-B4C0-47524320B479}
inline constexpr IID IID_IPharmecy = {0x003366C6, 0xD9F6, 0x4A37, {0xB4, 0xC0, 0x47, 0x52, 0x43, 0x20, 0xB4, 0x79}};
// {454CD8C1-29DA-43AB-AC34-10A51DAD1C66}
inline constexpr CLSID CLSID_Pharmecy = {0x454CD8C1, 0x29DA, 0x43AB, {0xAC, 0x34, 0x10, 0xA5, 0x1D, 0xAD, 0x1C, 0x66}};
// {2FB00DCA-A537-4EE2-929B-0EE2F4FF1C21}, version 1.0
inline constexpr GUID LIBID_TuvakRxLib = {0x2FB00DCA, 0xA537, 0x4EE2, {0x92, 0x9B, 0x0E, 0xE2, 0xF4, 0xFF, 0x1C, 0x21}};
// {C0F5878A-3D54-4DFA-BAEE-16133CD2C575}
inline constexpr GUID APPID_TuvakRx = {0xC0F5878A, 0x3D54, 0x4DFA, {0xBA, 0xEE, 0x16, 0x13, 0x3C, 0xD2, 0xC5, 0x75}};

inline constexpr char16_t kPharmecyProgId[] = u"TuvakRx.Pharmecy";
inline constexpr char16_t kPharmecyProgIdVersioned[] = u"TuvakRx.Pharmecy.1";

// The order of declaration is the vtable layout: counting from 0, dispid n sits in slot n + 6, so
// Open is 7 and HISFinishedNotice is 31. Inserting, removing or reordering a method shifts the
// later slots, and a host built against the earlier header would then call the wrong one.
struct IPharmecy : IDispatch {
  virtual HRESULT Open(BSTR* OutInfo) = 0;                                                    // 1
  virtual HRESULT Close(BSTR* OutInfo) = 0;                                                   // 2
  virtual HRESULT GetCardInfo(BSTR* CardInfo) = 0;                                            // 3
  virtual HRESULT InitPB6Env() = 0;                                                           // 4
  virtual HRESULT RefundmentDivide_Drugstore(BSTR TradeNo, BSTR Operator, BSTR* DivideResult) = 0;  // 5
  virtual HRESULT TuvakReceipt_Drugstore(BSTR QueryInfo, BSTR* StateInfo) = 0;                // 6
  virtual HRESULT GetPersonInfo_Drugstore(BSTR QueryInfo, BSTR* PersonInfo) = 0;              // 7
  virtual HRESULT Divide_Drugstore(BSTR DivideInfo, BSTR* DivideResult) = 0;                  // 8
  virtual HRESULT Trade_Drugstore(BSTR* TradeResult) = 0;                                     // 9
  virtual HRESULT CommitTradeState_Drugstore(BSTR TradeNo, BSTR* TradeInfo) = 0;              // 10
  virtual HRESULT GetExRxInfo(BSTR* RxInfoList) = 0;                                          // 11
  virtual HRESULT CardInsertState(int* iResult, BSTR* ErrMsg) = 0;                            // 12
  virtual HRESULT GetDevIdAfterOpen(LONG* lDevId, BSTR* ErrMsg) = 0;                          // 13
  virtual HRESULT GetDrugStoreID(BSTR* DrugStoreID, BSTR* ErrMsg) = 0;                        // 14
  virtual HRESULT GetPersonClass_Multimedia(BSTR MultimediaInfo, BSTR* PersonClassInfo) = 0;  // 15
  virtual HRESULT GetPersonInfoNation_Multimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) = 0;  // 16
  virtual HRESULT DivideNation(BSTR DivideInfo, BSTR* DivideResult) = 0;                      // 17
  virtual HRESULT TradeNation(BSTR DivideInfo, BSTR* DivideResult) = 0;                       // 18
  virtual HRESULT TuvakReceiptNation(BSTR QueryInfo, BSTR* StateInfo) = 0;                    // 19
  virtual HRESULT RefundmentTradeAllNation(BSTR RefundInfo, BSTR* RefundResult) = 0;          // 20
  virtual HRESULT TradeCheckNation(BSTR TradeCheckIn, BSTR* TradeResult) = 0;                 // 21
  virtual HRESULT CommitTradeStateNation(BSTR TradeCheckIn, BSTR* TradeInfo) = 0;             // 22
  virtual HRESULT EXDivideNation(BSTR DivideInfo, BSTR* DivideResult) = 0;                    // 23
  virtual HRESULT GetPersonInfo_DSMultimedia(BSTR MultimediaInfo, BSTR* TreatmentInfo) = 0;   // 24
  virtual HRESULT HISFinishedNotice(BSTR QueryInfo, BSTR* StateInfo) = 0;                     // 25

 protected:
  // Protected and not virtual: a host cannot delete through the interface and must end its use
  // with Release, and the destructor adds no vtable entry.
  ~IPharmecy() = default;
};
