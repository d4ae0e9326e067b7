#include "update/release_programs.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/regular_file.h"

namespace update {

namespace {

// What the head of a file must hold to be an ELF program or library: the
// magic, the class and the byte order, and at its offset the type.
constexpr std::size_t kTypeOffset = 16;
constexpr std::size_t kHeadSize = kTypeOffset + 2;

bool IsElfProgramOrLibrary(const unsigned char* head) {
  if (std::memcmp(head, ELFMAG, SELFMAG) != 0) return false;
  if (head[EI_CLASS] != ELFCLASS32 && head[EI_CLASS] != ELFCLASS64) return false;
  unsigned type = 0;
  if (head[EI_DATA] == ELFDATA2LSB)
    type = head[kTypeOffset] | (head[kTypeOffset + 1] << 8);
  else if (head[EI_DATA] == ELFDATA2MSB)
    type = (head[kTypeOffset] << 8) | head[kTypeOffset + 1];
  else
    return false;
  // A program (position-independent ones are of the shared type) or a
  // library; not an object file or a core dump.
  return type == ET_EXEC || type == ET_DYN;
}

// Larger than the program headers and the dynamic section of any library a
// release carries: more is not read, and the file is not taken for one.
constexpr std::size_t kHeadersLimit = 64u << 10;

// The `count` records of type T at `offset`; nothing when they cannot all
// be read or are more than the bound.
template <class T>
std::optional<std::vector<T>> ReadRecords(int fd, std::uint64_t offset, std::uint64_t count) {
  if (count == 0 || count > kHeadersLimit / sizeof(T) ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::nullopt;
  std::vector<T> records(count);
  if (!platform::ReadAt(fd, reinterpret_cast<char*>(records.data()), count * sizeof(T), static_cast<off_t>(offset)))
    return std::nullopt;
  return records;
}

// IsLoadedLibraryByItsBytes for one class of ELF file (its header types).
template <class Ehdr, class Phdr, class Dyn>
bool IsLoadedLibraryOfClass(int fd) {
  Ehdr header{};
  if (!platform::ReadAt(fd, reinterpret_cast<char*>(&header), sizeof header, 0)) return false;
  if (header.e_type != ET_DYN || header.e_phentsize != sizeof(Phdr) || header.e_phnum == PN_XNUM) return false;
  const std::optional<std::vector<Phdr>> segments = ReadRecords<Phdr>(fd, header.e_phoff, header.e_phnum);
  if (!segments) return false;
  const Phdr* dynamic = nullptr;
  for (const Phdr& segment : *segments) {
    // A program names the interpreter that starts it.
    if (segment.p_type == PT_INTERP) return false;
    if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
  }
  // Every library the loader takes has a dynamic section; a program linked
  // to start without an interpreter has its mark there.
  if (!dynamic) return false;
  const std::optional<std::vector<Dyn>> entries =
      ReadRecords<Dyn>(fd, dynamic->p_offset, dynamic->p_filesz / sizeof(Dyn));
  if (!entries) return false;
  for (const Dyn& entry : *entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0) return false;
  }
  return true;
}

}  // namespace

bool MarksPrograms(const std::vector<ListEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const ListEntry& entry) { return entry.executable; });
}

bool IsProgramByItsBytes(int fd) {
  unsigned char head[kHeadSize] = {};
  const ssize_t read = platform::ReadSomeAt(fd, reinterpret_cast<char*>(head), sizeof head, 0);
  if (read >= 2 && head[0] == '#' && head[1] == '!') return true;
  return read == static_cast<ssize_t>(sizeof head) && IsElfProgramOrLibrary(head);
}

bool IsLoadedLibraryByItsBytes(int fd) {
  unsigned char ident[EI_NIDENT] = {};
  if (!platform::ReadAt(fd, reinterpret_cast<char*>(ident), sizeof ident, 0)) return false;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
  // Only a library of this machine's byte order can be loaded here.
  constexpr unsigned char kOwnOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != kOwnOrder) return false;
  if (ident[EI_CLASS] == ELFCLASS64) return IsLoadedLibraryOfClass<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd);
  if (ident[EI_CLASS] == ELFCLASS32) return IsLoadedLibraryOfClass<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd);
  return false;
}

}  // namespace update
