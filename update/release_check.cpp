/*
 * Decides whether a release's file list may be acted on, and how versions compare.
 * CheckReleaseList keeps a fixed order: the trusted key, the signature that FetchSignature
 * downloads, its verification, and only then the parsing of that same text by ReadReleaseList and
 * the version match. The list and signature that passed are stored in the context. CompareVersions
 * works on the digit strings from VersionNumbers instead of integers, and IsNewerVersion rests on
 * it.
 */
#include "update/release_check.h"

#include <algorithm>

#include "printing/xml_access.h"
#include "update/path_helpers.h"
#include "update/release_signature.h"
#include "update/update_errors.h"

namespace update {

namespace {

namespace xml = printing::xml;

// A signature is a few dozen bytes; anything larger is not one.
constexpr int kMaxSignatureSize = 4096;

std::string Attribute(xmlNode* node, const char* name) {
  std::string value;
  xml::narrow::GetAttributeValue(node, name, value);
  return value;
}

// The numbers of a version, or nothing when it is not one.
std::optional<std::vector<std::string>> VersionNumbers(const std::string& version) {
  std::vector<std::string> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(version.find('.', start), version.size());
    std::string number = version.substr(start, end - start);
    // An empty number is refused as well, which rules out "", "1." and "1..2".
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    // "0200" becomes "200" and "00" becomes "", so "1.00.0200" yields "1", "" and "200".
    // CompareVersions relies on zero being the empty string.
    number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
    numbers.push_back(number);
    if (end == version.size()) return numbers;
    start = end + 1;
  }
}

// The entries whose names are not empty and stay inside their directory, in
// document order.
std::vector<ListEntry> AcceptedEntries(xmlDoc* list) {
  std::vector<ListEntry> entries;
  for (xmlNode* node : xml::narrow::SelectFileNodes(list)) {
    ListEntry entry{Attribute(node, "name"), Attribute(node, "operate"), Attribute(node, "md5"),
                    Attribute(node, "size"), Attribute(node, "executable") == "1"};
    // An entry that is not accepted is left out without an error; the rest of the list still
    // counts.
    if (entry.name.empty() || !IsAcceptedEntryName(entry.name)) continue;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

std::vector<unsigned char> FetchSignature(UpdateContext& context, const std::string& remotePath,
                                          std::string_view unsignedText, const std::string& named) {
  const std::string path = remotePath + ".sig";
  std::string md5;
  int size = 0;
  try {
    CallGetFileInfo(context, path, md5, size);
  } catch (const ServiceRefusal& refusal) {
    // The service's answer does not tell a signature it does not hold from
    // a request it refuses for another reason: its own text says which.
    Fail(Ansi(unsignedText) + named + "\r\n" + refusal.what());
  }
  std::vector<unsigned char> signature;
  // An announced size outside 1 to 4096 gives an empty result, not an exception.
  if (size <= 0 || size > kMaxSignatureSize) return signature;
  while (signature.size() < static_cast<std::size_t>(size)) {
    const Ice::ByteSeq chunk = CallGetFileCompressed(context, path, static_cast<int>(signature.size()));
    // The offset would not advance after an empty chunk, and the loop would not end. The bytes
    // held so far are discarded.
    if (chunk.empty()) return std::vector<unsigned char>();
    // Cuts what exceeds the announced size: with 64 of 72 bytes held, a chunk of 20 adds only 8.
    const std::size_t keep = std::min(chunk.size(), static_cast<std::size_t>(size) - signature.size());
    signature.insert(signature.end(), chunk.begin(), chunk.begin() + static_cast<long>(keep));
  }
  return signature;
}

std::vector<ListEntry> CheckReleaseList(UpdateContext& context, const std::string& signedText) {
  if (!IsUsableReleaseKey(context.trustedKey)) Fail(Ansi(texts::kNoTrustedKey));
  const std::string listPath = SimplifyPath(context.newVersion + "/" + kFileListName);
  auto signature = FetchSignature(context, listPath, texts::kListUnsigned, listPath + ".sig");
  if (!VerifySignature(signedText, signature, context.trustedKey))
    Fail(Ansi(texts::kListSignatureBad) + listPath + ".sig");
  // What was checked is what is read.
  ReleaseList list = ReadReleaseList(signedText);
  // Compared as text: "1.0" and "1.00" do not match here, though CompareVersions finds them equal.
  if (list.version != context.newVersion)
    Fail(Ansi(texts::kListOtherVersion) + list.version + Ansi(texts::kListOtherVersionService) + context.newVersion);
  context.signedList = signedText;
  context.listSignature = std::move(signature);
  return std::move(list.entries);
}

ReleaseList ReadReleaseList(const std::string& utf8Text) {
  xml::Document doc;
  xml::LoadXmlDocumentUtf8(doc, utf8Text);
  return {Attribute(xmlDocGetRootElement(doc.get()), "version"), AcceptedEntries(doc.get())};
}

mode_t PlacedMode(const ListEntry& entry) {
  return entry.executable || entry.operate == "runprogram" ? kProgramMode : kPlainFileMode;
}

std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
  auto left = VersionNumbers(a), right = VersionNumbers(b);
  if (!left || !right) return std::nullopt;
  const std::size_t count = std::max(left->size(), right->size());
  // Missing numbers are filled with "", the form of zero, so "1" equals "1.0".
  left->resize(count);
  right->resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string &x = (*left)[i], &y = (*right)[i];
    // Without leading zeros the longer number is the larger: "200" beats "99" by length, and equal
    // lengths compare as text. So no number is too large to compare.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsVersion(const std::string& text) { return VersionNumbers(text).has_value(); }

bool IsNewerVersion(const std::string& release, const std::string& installed) {
  // A text that is no version counts as 0 here, hence as not newer.
  return CompareVersions(release, installed).value_or(0) > 0;
}

}  // namespace update
