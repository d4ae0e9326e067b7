#include "update/update_errors.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace update {
namespace {

std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

template <class Throw>
std::string Staged(PathPlacement placement, Throw&& fail) {
  try {
    fail();
  } catch (...) {
    return StagedText(texts::kDownloadAndVerify, placement, "1.00.0200/a.dll");
  }
  return "nothing thrown";
}

TEST(StagedText, EachKindOfFailureAndPlacement) {
  const auto withText = [] { throw UpdateError("inner"); };
  const auto bare = [] { throw "bare"; };
  const auto other = [] { throw 42; };
  EXPECT_EQ(Staged(PathPlacement::OneFile, withText),
            A(u8"C040002E 下载并校验单个文件时发生意外错误:") + "\r\n1.00.0200/a.dll\r\ninner");
  EXPECT_EQ(Staged(PathPlacement::OneFile, bare),
            A(u8"C040003E 下载并校验单个文件时发生意外错误:") + "\r\n1.00.0200/a.dll\r\nbare");
  EXPECT_EQ(Staged(PathPlacement::OneFile, other), A(u8"C040004E 下载并校验单个文件时发生意外错误") + "1.00.0200/a.dll");
  EXPECT_EQ(Staged(PathPlacement::Download, other),
            A(u8"C040004E 下载并校验单个文件时发生意外错误") + "\r\n1.00.0200/a.dll");
  EXPECT_EQ(Staged(PathPlacement::None, withText), A(u8"C040002E 下载并校验单个文件时发生意外错误:") + "\r\ninner");
  EXPECT_EQ(Staged(PathPlacement::None, other), A(u8"C040004E 下载并校验单个文件时发生意外错误"));
}

TEST(StagedText, StagesNestIntoOneChain) {
  std::string text;
  try {
    RunStage(texts::kDownloadAll, [] {
      RunStage(texts::kDownloadAndVerify, [] { Fail(Ansi(texts::kDigestMismatch) + "v/a"); },
               PathPlacement::OneFile, "v/a");
    });
  } catch (const UpdateError& e) {
    text = e.what();
  }
  EXPECT_EQ(text, A(u8"C030001E 下载所有下载组件时发生意外错误:\r\nC040002E 下载并校验单个文件时发生意外错误:\r\nv/a\r\n"
                    u8"C040001E 下载文件的摘要信息与原摘要信息不一致:v/a"));
}

TEST(CopyToBuffer, CutsOnCharacterBoundaries) {
  char buffer[6];
  CopyToBuffer(A(u8"ab中文"), buffer, sizeof buffer);  // 2 + 2 + 2 bytes: the last character does not fit
  EXPECT_EQ(std::string(buffer), A(u8"ab中"));
  CopyToBuffer("abcdefgh", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "abcde");
}

}  // namespace
}  // namespace update
