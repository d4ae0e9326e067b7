#pragma once
// The card library's one exception type, its messages in code page 936 and
// the error suffix every failing export appends.
#include <exception>
#include <string>
#include <utility>

#include "platform/codepage.h"

namespace chip {

class CardException : public std::exception {
 public:
  CardException(std::string message, int code) : message_(std::move(message)), code_(code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int code() const { return code_; }

 private:
  std::string message_;
  int code_;
};

// "---(错误函数号：<function> 错误号：0x<error>)": the function number in decimal,
// the error number in lower-case hexadecimal of its 32-bit form. Returns 0.
int AppendErrorSuffix(std::string* message, int function, int error);

// A message with its suffix, as a procedure of the terminal throws it.
CardException FailWith(const char* utf8Message, int function, int code);

// Library error numbers that stand in the suffix.
enum LibraryError : int {
  kErrUnknown = 0x10001,
  kErrCloseBeforeOpen = 0x10002,
  kErrNoTreatmentYear = 0x10003,
  kErrTreatmentNotAllowed = 0x10004,
  kErrReadPersonFirst = 0x10005,
  kErrReferralHospitalLength = 0x10006,
  kErrHospitalLength = 0x10007,
  kErrPersonTypeDate = 0x10008,
  kErrMzYear = 0x10009,
  kErrMzYearOverlap = 0x10010,
  kErrManualNo = 0x10011,
  kErrFundType = 0x10012,
  kErrYtFlag = 0x10013,
  kErrJcFlag = 0x10014,
  kErrSarsFlag = 0x10015,
  kErrRelation = 0x10016,
  kErrSocialInsuranceNo = 0x10017,
  kErrSpecHospitalLength = 0x10018,
  kErrFirstHospitalLength = 0x10023,
  kErrPsamNoLength = 0x10024,
  kErrPromptNotShown = 0x10025,  // a re-insert prompt no dialog form could show
};

// The frame of an export: runs the body; a CardException becomes its text
// with the export's suffix and its code, anything else "未知异常！" with 0x10001
// and -1. Nothing leaves it.
// `cardSuffix` false: a CardException's text is kept as it came, without the
// export's suffix (the basic-information read and writers).
template <typename Body>
int RunExportWith(bool cardSuffix, int function, std::string* message, Body&& body) noexcept {
  try {
    return body();
  } catch (const CardException& e) {
    try {
      if (message) {
        *message = e.what();
        if (cardSuffix) AppendErrorSuffix(message, function, e.code());
      }
    } catch (...) {
    }
    return e.code();
  } catch (...) {
    try {
      if (message) {
        *message = platform::Utf8ToAnsi(u8"未知异常！");
        AppendErrorSuffix(message, function, kErrUnknown);
      }
    } catch (...) {
    }
    return -1;
  }
}

template <typename Body>
int RunExport(int function, std::string* message, Body&& body) noexcept {
  return RunExportWith(true, function, message, std::forward<Body>(body));
}

}  // namespace chip
