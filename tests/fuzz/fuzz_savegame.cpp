// Reads the input as a savegame: the whole-file check, and for a file that
// passes it the restore into a small level of a program built here.  A
// file is refused with a message or restored, or the restore ends in
// Host_Error; never a fatal error, a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/savegame.h"
#include "core/sys.h"
#include "fuzz_heap.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "sim/server.h"

namespace {
void Trap(const char *) { __builtin_trap(); }

template <class T>
void Put(std::vector<uint8_t> *out, const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  out->insert(out->end(), p, p + sizeof value);
}

// A program with no code: saved globals of each kind and fields of each
// kind that entity text names.
std::vector<uint8_t> BuildProgram() {
  constexpr int NUM_GLOBALS = 128;
  std::string strings("\0main\0t.pasm\0health\0enemy\0message\0score\0hero\0title\0", 52);
  auto at = [&strings](const char *name) {
    return static_cast<int32_t>(strings.find(std::string(name) + '\0'));
  };
  auto field = [](size_t offset) { return static_cast<uint16_t>(offset / 4); };
  std::vector<progsstatement> statements = {{OP_DONE, 0, 0, 0}, {OP_DONE, 0, 0, 0}};
  std::vector<progsfunction> functions(2);
  functions[1] = {1, 100, 0, 0, at("main"), at("t.pasm"), 0, {}};
  const uint16_t save = DEF_SAVEGLOBAL;
  std::vector<progsdef> globaldefs = {{0, 0, 0},
                                      {static_cast<uint16_t>(PT_FLOAT | save), 120, at("score")},
                                      {static_cast<uint16_t>(PT_ENTITY | save), 121, at("hero")},
                                      {static_cast<uint16_t>(PT_STRING | save), 122, at("title")}};
  std::vector<progsdef> fielddefs = {{0, 0, 0},
                                     {PT_FLOAT, field(offsetof(edictfields, health)), at("health")},
                                     {PT_ENTITY, field(offsetof(edictfields, enemy)), at("enemy")},
                                     {PT_STRING, field(offsetof(edictfields, message)), at("message")}};
  progsheader h{};
  h.version = PROG_VERSION;
  h.crc = PROGHEADER_CRC;
  int32_t pos = sizeof h;
  auto place = [&pos](int32_t *ofs, int32_t *count, size_t n, size_t bytes) {
    *ofs = pos;
    *count = static_cast<int32_t>(n);
    pos += static_cast<int32_t>(bytes);
  };
  place(&h.ofs_statements, &h.num_statements, statements.size(), statements.size() * sizeof(progsstatement));
  place(&h.ofs_globaldefs, &h.num_globaldefs, globaldefs.size(), globaldefs.size() * sizeof(progsdef));
  place(&h.ofs_fielddefs, &h.num_fielddefs, fielddefs.size(), fielddefs.size() * sizeof(progsdef));
  place(&h.ofs_functions, &h.num_functions, functions.size(), functions.size() * sizeof(progsfunction));
  place(&h.ofs_globals, &h.num_globals, NUM_GLOBALS, NUM_GLOBALS * 4);
  place(&h.ofs_strings, &h.num_strings, strings.size(), strings.size());
  h.entity_fields = sizeof(edictfields) / 4;
  std::vector<uint8_t> out;
  Put(&out, h);
  for (auto &s : statements) Put(&out, s);
  for (auto &d : globaldefs) Put(&out, d);
  for (auto &d : fielddefs) Put(&out, d);
  for (auto &f : functions) Put(&out, f);
  for (int i = 0; i < NUM_GLOBALS; i++) Put(&out, int32_t{0});
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int mark = FuzzHeapMark(32 << 20, Trap);
  static const std::vector<uint8_t> program = BuildProgram();
  if (size > 65536) return 0;
  const char *text = reinterpret_cast<const char *>(data);
  savegame_scan scan;
  char error[256];
  if (!Save_ScanText(text, size, 8, &scan, error, sizeof error)) return 0;
  PR_LoadProgsFromMemory(program.data(), static_cast<int32_t>(program.size()));
  sv = {};
  svs.maxclients = 1;
  sv.max_edicts = 8;
  sv.num_edicts = 4;
  sv.edicts = static_cast<edict *>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
  sv.time = 1;
  sv.active = 1;
  cls.state = ca_offline;  // a listen game: Host_Error returns
  try {
    Save_RestoreLevel(&scan);
  } catch (const host_abort &) {
  }
  Hunk_FreeToLowMark(mark);
  return 0;
}
