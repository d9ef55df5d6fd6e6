// A module file read from its headers: the loadable segments from the
// program headers; the dynamic symbols, relocations, needed libraries and
// start-up and close-down functions from the section headers.  The file is
// outside input: every offset, size, index and address is checked against
// the file or the segments' span before it is used.
#include <elf.h>

#include <cstring>

#include "platform/dxe/dxe.h"

namespace {
// No module of this program comes near this size.
constexpr uint64_t kMaxSpan = uint64_t(256) << 20;

// A view over the caller's bytes, which it does not own; data must stay valid for as long as the
// reader is used.
struct reader {
  const uint8_t *data;
  size_t size;

  // The offset is tested first so that the subtraction cannot wrap, whereas offset + length could.
  // With size 100, offset 96 and length 8, only 4 bytes remain and the answer is false.
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= size && length <= size - offset;
  }
  // Copies instead of casting a pointer, because a file offset need not be aligned for T. When the
  // range does not fit, *out is left untouched.
  template <typename T>
  bool Read(uint64_t offset, T *out) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(out, data + offset, sizeof(T));
    return true;
  }
  // The NUL-terminated string at index within a string section.
  bool String(const Elf64_Shdr &strtab, uint64_t index, std::string *out) const {
    if (index >= strtab.sh_size || !Has(strtab.sh_offset, strtab.sh_size)) return false;
    const char *s = reinterpret_cast<const char *>(data + strtab.sh_offset + index);
    // The search is limited to the rest of the section: in a 10-byte table with index 7, it looks
    // at 3 bytes. A name with no terminator there is refused instead of running on into other
    // data.
    const void *end = std::memchr(s, 0, strtab.sh_size - index);
    if (!end) return false;
    out->assign(s, static_cast<const char *>(end));
    return true;
  }
};

// Returns false so that a check can report and leave in one statement; error must not be null.
bool Fail(std::string *error, const char *why) {
  *error = why;
  return false;
}

// Whether [address, address + length) lies inside the segments' span.
bool InSpan(const dxe_image &im, uint64_t address, uint64_t length) {
  // The end is exclusive, so a zero length at high passes. With a span of 1000h to 3000h, 8 bytes
  // at 2FF8h pass, but at 2FFCh only 4 remain and they fail. Gaps between segments count as
  // inside, since the loader maps the whole span as one block.
  return address >= im.low && address <= im.high && length <= im.high - address;
}

// Collects the loadable segments and works out low and high, which every later InSpan call depends
// on.
bool ReadSegments(const reader &r, const Elf64_Ehdr &eh, dxe_image *im, std::string *error) {
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
      !r.Has(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr)))
    return Fail(error, "bad program header table");
  for (unsigned i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    r.Read(eh.e_phoff + uint64_t(i) * sizeof(Elf64_Phdr), &ph);
    if (ph.p_type == PT_TLS) return Fail(error, "thread-local storage is not supported");
    if (ph.p_type == PT_GNU_RELRO) {
      im->relro = ph.p_vaddr;
      im->relro_size = ph.p_memsz;
    }
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    // Each bound is tested before it is subtracted, so the end computed below is at most kMaxSpan
    // and cannot overflow. The file may supply fewer bytes than the segment occupies: with memsz
    // 3000h and filesz 1000h, the last 2000h bytes keep the zeros of the loader's fresh anonymous
    // mapping.
    if (ph.p_filesz > ph.p_memsz || !r.Has(ph.p_offset, ph.p_filesz) ||
        ph.p_vaddr > kMaxSpan || ph.p_memsz > kMaxSpan - ph.p_vaddr)
      return Fail(error, "bad loadable segment");
    uint64_t end = ph.p_vaddr + ph.p_memsz;
    // low starts at 0, so the first segment has to set it outright; a plain minimum would stay at
    // 0 for a module whose segments start higher.
    if (im->segments.empty() || ph.p_vaddr < im->low) im->low = ph.p_vaddr;
    if (end > im->high) im->high = end;
    im->segments.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz, ph.p_flags});
  }
  if (im->segments.empty()) return Fail(error, "no loadable segment");
  // Checked after the loop because the range's header may come before the segments that complete
  // the span.
  if (im->relro_size && !InSpan(*im, im->relro, im->relro_size))
    return Fail(error, "bad read-only-after-relocation range");
  return true;
}

// Keeps every entry, including entry 0 and unnamed ones, so that a position in im->symbols equals
// the symbol index used by relocations. The caller must already have checked the section's range
// against the file, since the result of Read is not tested here.
bool ReadSymbols(const reader &r, const Elf64_Shdr &sh, const Elf64_Shdr &strtab, dxe_image *im,
                 std::string *error) {
  if (sh.sh_entsize != sizeof(Elf64_Sym)) return Fail(error, "bad symbol table");
  for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
    Elf64_Sym sym;
    r.Read(sh.sh_offset + k * sizeof(Elf64_Sym), &sym);
    dxe_elf_symbol s;
    if (!r.String(strtab, sym.st_name, &s.name)) return Fail(error, "bad symbol name");
    int type = ELF64_ST_TYPE(sym.st_info);
    s.defined = sym.st_shndx != SHN_UNDEF;
    s.weak = ELF64_ST_BIND(sym.st_info) == STB_WEAK;
    s.value = sym.st_value;
    if (s.defined && type == STT_TLS) return Fail(error, "thread-local storage is not supported");
    // Zero length is deliberate: a symbol marking the end of the module's data may equal high
    // without naming a byte inside.
    if (s.defined && sym.st_shndx != SHN_ABS && !InSpan(*im, s.value, 0))
      return Fail(error, "symbol outside the module");
    im->symbols.push_back(std::move(s));
  }
  return true;
}

// Needs the complete symbol list and the span, and a section range already checked by the caller.
bool ReadRelocs(const reader &r, const Elf64_Shdr &sh, dxe_image *im, std::string *error) {
  if (sh.sh_entsize != sizeof(Elf64_Rela)) return Fail(error, "bad relocation table");
  for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Rela); k++) {
    Elf64_Rela rela;
    r.Read(sh.sh_offset + k * sizeof(Elf64_Rela), &rela);
    dxe_reloc rel{rela.r_offset, uint32_t(ELF64_R_TYPE(rela.r_info)),
                  uint32_t(ELF64_R_SYM(rela.r_info)), rela.r_addend};
    switch (rel.type) {
      case R_X86_64_NONE:
        // Skipped before the checks below, as it patches nothing and its other fields do not
        // matter.
        continue;
      case R_X86_64_64:
      case R_X86_64_GLOB_DAT:
      case R_X86_64_JUMP_SLOT:
      case R_X86_64_RELATIVE:
        break;
      default:
        return Fail(error, "relocation kind not supported");
    }
    // The loader stores a full 8-byte value for each kind accepted above, so all 8 bytes must fit.
    if (!InSpan(*im, rel.offset, 8)) return Fail(error, "relocation outside the module");
    // The loader indexes its address table with this number unchecked, so the bound has to hold
    // here.
    if (rel.symbol >= im->symbols.size()) return Fail(error, "relocation of a bad symbol");
    im->relocs.push_back(rel);
  }
  return true;
}

bool ReadDynamic(const reader &r, const Elf64_Shdr &sh, const Elf64_Shdr &strtab, dxe_image *im,
                 std::string *error) {
  if (sh.sh_entsize != sizeof(Elf64_Dyn)) return Fail(error, "bad dynamic section");
  for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Dyn); k++) {
    Elf64_Dyn dyn;
    r.Read(sh.sh_offset + k * sizeof(Elf64_Dyn), &dyn);
    // The terminator ends the list even when the section has room for more entries.
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag == DT_NEEDED) {
      std::string name;
      if (!r.String(strtab, dyn.d_un.d_val, &name)) return Fail(error, "bad library name");
      im->needed.push_back(name);
    } else if (dyn.d_tag == DT_INIT || dyn.d_tag == DT_FINI) {
      // Length 1 demands a real byte at the address, so a function placed exactly at high is
      // refused.
      if (!InSpan(*im, dyn.d_un.d_ptr, 1)) return Fail(error, "bad start-up function");
      (dyn.d_tag == DT_INIT ? im->init : im->fini) = dyn.d_un.d_ptr;
    } else if (dyn.d_tag == DT_RELR) {
      // Refused, not skipped: these packed relocations are not read here, and the locations they
      // cover would keep unrelocated values.
      return Fail(error, "relocation kind not supported");
    }
  }
  return true;
}
}  // namespace

// The result is cleared first, so an image can be reused; after a failure it may be partly filled
// and should not be loaded.
bool dxe_read_image(const uint8_t *data, size_t size, dxe_image *im, std::string *error) {
  *im = dxe_image();
  reader r{data, size};
  Elf64_Ehdr eh;
  if (!r.Read(0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return Fail(error, "not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_DYN || eh.e_machine != EM_X86_64)
    return Fail(error, "not a shared object of this machine");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      !r.Has(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
    return Fail(error, "bad section header table");
  // Has to come before the section passes, which test addresses against the span found here.
  if (!ReadSegments(r, eh, im, error)) return false;

  auto section = [&](unsigned i, Elf64_Shdr *out) {
    return i < eh.e_shnum && r.Read(eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), out);
  };
  // Two passes: the symbols first, which the relocations refer to.
  unsigned dynsym = 0;
  // The section table's range was checked above, so section(i, &sh) succeeds for each i in both
  // loops; only sh_link, which comes from the file, needs its result tested.
  for (unsigned i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh, strtab;
    section(i, &sh);
    if (sh.sh_type == SHT_REL) return Fail(error, "relocation kind not supported");
    if (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_DYNAMIC) continue;
    if (!section(sh.sh_link, &strtab) || strtab.sh_type != SHT_STRTAB ||
        !r.Has(sh.sh_offset, sh.sh_size))
      return Fail(error, "bad dynamic section");
    if (sh.sh_type == SHT_DYNSYM) {
      if (dynsym) return Fail(error, "two dynamic symbol tables");
      dynsym = i;
      if (!ReadSymbols(r, sh, strtab, im, error)) return false;
    } else if (!ReadDynamic(r, sh, strtab, im, error)) {
      return false;
    }
  }
  if (!dynsym) return Fail(error, "no dynamic symbol table");
  for (unsigned i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh;
    section(i, &sh);
    // Relocation sections without SHF_ALLOC are not part of the loaded module and are passed over.
    if (sh.sh_type == SHT_RELA && (sh.sh_flags & SHF_ALLOC)) {
      // Symbol indexes mean something only in the table they were written for, so the section must
      // link to the one read in the first pass.
      if (sh.sh_link != dynsym || !r.Has(sh.sh_offset, sh.sh_size))
        return Fail(error, "bad relocation table");
      if (!ReadRelocs(r, sh, im, error)) return false;
    } else if (sh.sh_type == SHT_INIT_ARRAY || sh.sh_type == SHT_FINI_ARRAY) {
      // Only the table's address and entry count are kept, 24 bytes giving 3 entries. The loader
      // reads the entries from memory after relocation, when they hold final addresses.
      if (!InSpan(*im, sh.sh_addr, sh.sh_size)) return Fail(error, "bad start-up function table");
      bool init = sh.sh_type == SHT_INIT_ARRAY;
      (init ? im->init_array : im->fini_array) = sh.sh_addr;
      (init ? im->init_count : im->fini_count) = sh.sh_size / sizeof(uint64_t);
    }
  }
  return true;
}
