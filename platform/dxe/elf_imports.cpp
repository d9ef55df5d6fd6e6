// The import list of a shared object, read from its section headers: the
// dynamic symbol table (undefined, non-weak globals) and the dynamic
// section (needed libraries).  The file is outside input: every offset,
// size and string is checked against the file before it is used.
#include <elf.h>

#include <cstring>

#include "platform/dxe/dxe.h"

namespace {
// Borrows the caller's bytes without owning them; reads go through its range checks.
struct reader {
  const uint8_t *data;
  size_t size;

  bool Has(uint64_t offset, uint64_t length) const {
    // Written as a subtraction because offset + length could wrap for large values from the file;
    // the first test keeps size - offset from going below zero.
    return offset <= size && length <= size - offset;
  }
  template <typename T>
  bool Read(uint64_t offset, T *out) const {
    if (!Has(offset, sizeof(T))) return false;
    // A copy, since the file's structures may lie at addresses not aligned for T.
    std::memcpy(out, data + offset, sizeof(T));
    return true;
  }
  // The NUL-terminated string at index within a string section.
  bool String(const Elf64_Shdr &strtab, uint64_t index, std::string *out) const {
    if (index >= strtab.sh_size || !Has(strtab.sh_offset, strtab.sh_size)) return false;
    const char *s = reinterpret_cast<const char *>(data + strtab.sh_offset + index);
    // Stops at the section's end, so an unterminated last string is refused.
    const void *end = std::memchr(s, 0, strtab.sh_size - index);
    if (!end) return false;
    out->assign(s, static_cast<const char *>(end));
    return true;
  }
};

bool Fail(std::string *error, const char *why) {
  *error = why;
  return false;
}
}  // namespace

// Appends to undefined and needed without clearing them, so the caller passes empty lists to get
// one module's imports. On failure they may already hold some names. Names are stored as the file
// spells them, with no underscore added. All three output pointers must be non-null.
bool dxe_read_imports(const uint8_t *data, size_t size, std::vector<std::string> *undefined,
                      std::vector<std::string> *needed, std::string *error) {
  reader r{data, size};
  Elf64_Ehdr eh;
  // A file shorter than the ELF header fails in Read, so e_ident is compared only once it has been
  // filled.
  if (!r.Read(0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return Fail(error, "not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN)
    return Fail(error, "not a shared object of this machine");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      !r.Has(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
    return Fail(error, "bad section header table");

  auto section = [&](unsigned i, Elf64_Shdr *out) {
    return i < eh.e_shnum && r.Read(eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), out);
  };
  // Tells a module without imports, which succeeds with an empty list, from a file with no dynamic
  // symbol table, which is refused.
  bool have_symbols = false;
  for (unsigned i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh, strtab;
    section(i, &sh);
    if (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_DYNAMIC) continue;
    // In both section types sh_link gives the index of the string table holding their names. It
    // comes from the file, so the index and the type are both tested.
    if (!section(sh.sh_link, &strtab) || strtab.sh_type != SHT_STRTAB ||
        !r.Has(sh.sh_offset, sh.sh_size))
      return Fail(error, "bad dynamic section");
    if (sh.sh_type == SHT_DYNSYM) {
      if (sh.sh_entsize != sizeof(Elf64_Sym)) return Fail(error, "bad symbol table");
      have_symbols = true;
      // Starts at 1 because ELF reserves entry 0 as an undefined, nameless symbol. The division
      // drops a partial last entry, so each read stays inside the range checked above.
      for (uint64_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
        Elf64_Sym sym;
        r.Read(sh.sh_offset + k * sizeof(Elf64_Sym), &sym);
        // Every name is checked: the host loader reads them all.
        std::string name;
        if (!r.String(strtab, sym.st_name, &name)) return Fail(error, "bad symbol name");
        // Weak undefined symbols are left out, as a module may load with them unbound.
        if (sym.st_shndx == SHN_UNDEF && ELF64_ST_BIND(sym.st_info) == STB_GLOBAL && !name.empty())
          undefined->push_back(name);
      }
    } else {
      if (sh.sh_entsize != sizeof(Elf64_Dyn)) return Fail(error, "bad dynamic section");
      for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Dyn); k++) {
        Elf64_Dyn dyn;
        r.Read(sh.sh_offset + k * sizeof(Elf64_Dyn), &dyn);
        // Entries after the terminator are padding and are not read.
        if (dyn.d_tag == DT_NULL) break;
        if (dyn.d_tag != DT_NEEDED) continue;
        std::string name;
        if (!r.String(strtab, dyn.d_un.d_val, &name)) return Fail(error, "bad library name");
        needed->push_back(name);
      }
    }
  }
  if (!have_symbols) return Fail(error, "no dynamic symbol table");
  return true;
}
