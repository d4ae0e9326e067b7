/*
 * Reads the library's bytes and walks its ELF section headers to the dynamic symbol table, without
 * loading the library, so none of its code runs.
 */
#pragma once
// Test helper: the names of the symbols a shared library defines in its
// dynamic symbol table (what it exports to the programs that load it).
#include <elf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

inline std::vector<std::string> ExportedSymbols(const std::filesystem::path& library) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  const auto size = fs::file_size(library, error);
  if (error) return names;
  std::ifstream in(library, std::ios::binary);
  std::vector<char> file(size);
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  // The section header table must end within the file before it is indexed: 10 headers of 64 bytes
  // at offset 1000 need at least 1640 bytes.
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > file.size())
    return names;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    // For a symbol table, sh_link is the index of the section holding its names, so it must lie
    // within the section table.
    if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    for (size_t n = 0; n < sections[i].sh_size / sizeof(Elf64_Sym); ++n) {
      // An undefined symbol is one the library imports, and name offset 0 means no name, as in the
      // table's reserved first entry.
      if (symbols[n].st_shndx == SHN_UNDEF || symbols[n].st_name == 0) continue;
      names.emplace_back(file.data() + strings.sh_offset + symbols[n].st_name);
    }
  }
  return names;
}

}  // namespace platform::testing
