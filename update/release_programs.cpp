#include "update/release_programs.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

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

}  // namespace update
