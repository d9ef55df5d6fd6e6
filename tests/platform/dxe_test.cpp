// Run-time modules: loading, symbol look-up, the unresolved-symbol log
// and malformed module files.  The modules sit in the test's directory.
#include <elf.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/dxe.h"
#include "platform/pc/machine.h"
#include "support/settings.h"
#include "support/traps.h"

namespace {
// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one. Tests that need the difference use fopen.
std::string ReadText(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are on disk before a loader opens it.
void WriteBytes(const char *path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test runs in a directory of its own (tests run in parallel and the
// log is a file of the current directory) holding links to the modules.
struct Modules : ::testing::Test {
  std::filesystem::path home, dir;
  void SetUp() override {
    home = std::filesystem::current_path();
    std::string name = (std::filesystem::temp_directory_path() / "modtest.XXXXXX").string();
    // mkdtemp fills in the X characters in place, so name must be a writable string and holds the
    // real directory afterwards.
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    dir = name;
    for (const char *m : {"clean.dxe", "unresolved.dxe", "user.dxe", "standin.dxe"})
      std::filesystem::create_symlink(std::filesystem::path(MODULE_DIR) / m, dir / m);
    // The log is opened by a relative name, so the directory must change before the old log is
    // written and DXE_Startup runs. Otherwise tests running in parallel would share one file.
    std::filesystem::current_path(dir);
    WriteBytes("dxe.log", "old log\n");
    DXE_Startup();
  }
  void TearDown() override {
    // The process leaves the directory before it is removed. remove_all deletes the links, not the
    // modules they point to.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
};
}  // namespace

TEST_F(Modules, CleanModuleLoadsAndItsSymbolsResolve) {
  EXPECT_EQ("", ReadText("dxe.log")) << "start-up deletes the log";
  void *h = DXE_LoadModule("clean.dxe", 0);  // found in the current directory
  ASSERT_NE(nullptr, h);
  // Look-ups take the name with a leading underscore, while the log names an import without it.
  auto answer = reinterpret_cast<int (*)()>(DXE_FindSymbol(h, "_clean_answer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, DXE_FindSymbol(h, "_no_such_symbol"));
  DXE_UnloadModule(h);
  // A load with nothing unresolved does not create the log at all.
  EXPECT_EQ(nullptr, std::fopen("dxe.log", "r"));
}

TEST_F(Modules, GlobalModuleServesLaterModules) {
  // The second argument, 1, offers this module's symbols to modules loaded later; with 0, as in
  // the next test, the same import stays unresolved. The user module goes first at the end because
  // its import is bound into clean.
  void *clean = DXE_LoadModule("./clean.dxe", 1);
  ASSERT_NE(nullptr, clean);
  void *user = DXE_LoadModule("user.dxe", 0);
  ASSERT_NE(nullptr, user);
  EXPECT_EQ(43, reinterpret_cast<int (*)()>(DXE_FindSymbol(user, "_user_answer"))());
  DXE_UnloadModule(user);
  DXE_UnloadModule(clean);
}

TEST_F(Modules, LocalModuleServesNobody) {
  void *clean = DXE_LoadModule("clean.dxe", 0);
  EXPECT_FATAL(DXE_LoadModule("user.dxe", 0),
               "Unresolved symbol(s) in user.dxe. See DXE.LOG for details.");
  EXPECT_EQ("clean_answer: unresolved symbol.\n", ReadText("dxe.log"));
  DXE_UnloadModule(clean);
}

TEST_F(Modules, UnresolvedSymbolIsLoggedAndStopsTheProgram) {
  EXPECT_FATAL(DXE_LoadModule("unresolved.dxe", 0),
               "Unresolved symbol(s) in unresolved.dxe. See DXE.LOG for details.");
  EXPECT_EQ("missing_symbol_for_test: unresolved symbol.\n", ReadText("dxe.log"));
  // The log is appended to.
  EXPECT_FATAL(DXE_LoadModule("unresolved.dxe", 0),
               "Unresolved symbol(s) in unresolved.dxe. See DXE.LOG for details.");
  // Two failed loads leave two equal lines, so the log has exactly twice the length of one.
  EXPECT_EQ(2 * std::string("missing_symbol_for_test: unresolved symbol.\n").size(),
            ReadText("dxe.log").size());
}

TEST_F(Modules, ImportsBindToTheProgramsExports) {
  ScopedSetting clock{"CLOCK", "hand"}, step{"CLOCK_STEP", "7"};
  void *h = DXE_LoadModule("standin.dxe", 0);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, std::fopen("dxe.log", "r"));
  // uclock is the stand-in's timer clock: it moves by the hand clock's step
  // on each read and by what the test advances.
  auto clock_read = reinterpret_cast<long long (*)()>(DXE_FindSymbol(h, "_standin_clock"));
  ASSERT_NE(nullptr, clock_read);
  long long t0 = clock_read();
  EXPECT_EQ(t0 + 7, clock_read());
  pc_clock_advance(1000);
  // Two reads since t0 add 14 and the advance adds 1000.
  EXPECT_EQ(t0 + 1014, clock_read());
  // vsnprintf is the program's bounded formatter, which refuses a size that
  // cannot be a buffer's.
  auto format =
      reinterpret_cast<int (*)(char *, size_t, const char *, ...)>(DXE_FindSymbol(h, "_standin_format"));
  ASSERT_NE(nullptr, format);
  char buf[8] = "zzzzzzz";
  // The full text, abcd12, has six characters, and that length is returned although only three and
  // the terminator fit in a size of 4. The buffer starts full of z, so the terminator must have
  // been written by the call.
  EXPECT_EQ(6, format(buf, 4, "%s%d", "abcd", 12));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(-1, format(buf, static_cast<size_t>(-1), "x"));
  DXE_UnloadModule(h);
}

// Below the engine's fatal report: the module still loads, its unresolved
// import bound to what the handler gave.
TEST_F(Modules, UnresolvedImportIsBoundToTheHandlersAddress) {
  // Static, because the handler is a lambda without captures and could not reach a local variable.
  static const char *asked;
  dxe_set_unresolved_handler([](const char *name) -> void * {
    asked = name;
    return reinterpret_cast<void *>(+[]() { return 77; });
  });
  void *h = dxe_open("unresolved.dxe", 0);
  // The handler is removed before the first assertion, so a failing test does not leave it in
  // place for others.
  dxe_set_unresolved_handler(nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("missing_symbol_for_test", asked);
  // The module's own function calls its missing import, so 77 shows that the call reached the
  // handler's function.
  EXPECT_EQ(77, reinterpret_cast<int (*)()>(dxe_sym(h, "_uses_missing"))());
  EXPECT_EQ(0, dxe_close(h));
  EXPECT_EQ(-1, dxe_close(h)) << "a closed handle is no module";
}

TEST_F(Modules, MalformedFilesGiveNull) {
  const std::string good = ReadText("clean.dxe");
  // The spoilers below cast the start of the file to an ELF header, so it must be at least that
  // long.
  ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
  auto header = [](std::string &b) { return reinterpret_cast<Elf64_Ehdr *>(&b[0]); };
  // Finds the dynamic symbol table by walking the section headers. The spoilers use the result
  // unchecked, so clean.dxe must have such a section.
  auto dynsym = [&](std::string &b) -> Elf64_Shdr * {
    Elf64_Ehdr *eh = header(b);
    for (unsigned i = 0; i < eh->e_shnum; i++) {
      auto *sh = reinterpret_cast<Elf64_Shdr *>(&b[eh->e_shoff + i * sizeof(Elf64_Shdr)]);
      if (sh->sh_type == SHT_DYNSYM) return sh;
    }
    return nullptr;
  };
  // Each case damages one thing in a good module. The section offset of ~0ull - 8 is chosen to
  // overflow: adding the 64 bytes of one section header wraps round to 55, which looks like a
  // place inside the file.
  struct {
    const char *what;
    std::function<void(std::string &)> spoil;
  } cases[] = {
      {"empty", [](std::string &b) { b.clear(); }},
      {"text", [](std::string &b) { b = "not a module at all"; }},
      {"header only", [](std::string &b) { b.resize(sizeof(Elf64_Ehdr)); }},
      {"cut in half", [](std::string &b) { b.resize(b.size() / 2); }},
      {"sections past the end", [&](std::string &b) { header(b)->e_shoff = ~0ull - 8; }},
      {"many sections", [&](std::string &b) { header(b)->e_shnum = 0xFFFF; }},
      {"symbol table past the end", [&](std::string &b) { dynsym(b)->sh_size = ~0ull / 2; }},
      {"bad string table link", [&](std::string &b) { dynsym(b)->sh_link = 0xFFFF; }},
      {"bad symbol name",
       [&](std::string &b) {
         Elf64_Shdr *sh = dynsym(b);
         // Entry 0 of an ELF symbol table is reserved, so the damage starts at 1. The new name
         // offset is close to 4 GB, far past the string table.
         for (uint64_t k = 1; k < sh->sh_size / sizeof(Elf64_Sym); k++) {
           auto *s = reinterpret_cast<Elf64_Sym *>(&b[sh->sh_offset + k * sizeof(Elf64_Sym)]);
           s->st_name = 0xFFFFFFF0u;
         }
       }},
  };
  for (auto &c : cases) {
    // A fresh copy for each case keeps the damage from adding up.
    std::string bytes = good;
    c.spoil(bytes);
    WriteBytes("spoilt.dxe", bytes);
    EXPECT_EQ(nullptr, DXE_LoadModule("spoilt.dxe", 0)) << c.what;
  }
  // A missing file gives null just like a malformed one, whereas an unresolved symbol is fatal.
  EXPECT_EQ(nullptr, DXE_LoadModule("absent.dxe", 0));
}
