// Runs short statement lists from the input in the interpreter.  The input
// gives the statements (8 bytes each: opcode, then operands a, b, c); a
// program around them is built here with a few functions, a builtin, some
// globals and four edicts.  Every run must end normally or in the engine's
// error paths.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/sys.h"
#include "fuzz_heap.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/progs.h"
#include "client/client.h"
#include "sim/server.h"

namespace {
struct fatal {};
void Trap(const char *) { throw fatal{}; }

constexpr int NUM_GLOBALS = 256;
constexpr int ENTITY_FIELDS = 110;

template <class T>
void Put(std::vector<uint8_t> *out, const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  out->insert(out->end(), p, p + sizeof value);
}

std::vector<uint8_t> BuildProgram(const uint8_t *data, size_t size) {
  std::vector<progsstatement> statements(1);  // statement 0 is never run
  for (size_t i = 0; i + 8 <= size && statements.size() < 64; i += 8) {
    progsstatement s;
    std::memcpy(&s, data + i, sizeof s);
    s.op %= OP_COUNT + 2;  // a few unknown opcodes too
    auto word = [](int16_t w) { return static_cast<int16_t>(static_cast<uint16_t>(w) % NUM_GLOBALS); };
    if (s.op != OP_GOTO) s.a = word(s.a);
    if (s.op != OP_IF && s.op != OP_IFNOT) s.b = word(s.b);
    s.c = word(s.c);
    statements.push_back(s);
  }
  statements.push_back({OP_DONE, 0, 0, 0});
  int n = static_cast<int>(statements.size());
  // Branches land inside the list.
  for (int i = 1; i < n; i++) {
    progsstatement &s = statements[i];
    if (s.op == OP_GOTO) s.a = static_cast<int16_t>((s.a % n + n) % n - i);
    if (s.op == OP_IF || s.op == OP_IFNOT) s.b = static_cast<int16_t>((s.b % n + n) % n - i);
  }

  std::string strings("\0main\0t.pasm\0health\0", 20);
  std::vector<progsfunction> functions(4);
  functions[1] = {1, 100, 4, 0, 1, 6, 1, {1}};
  functions[2] = {-1, 0, 0, 0, 1, 6, 0, {}};
  functions[3] = {n / 2 > 0 ? n / 2 : 1, 110, 8, 0, 1, 6, 2, {3, 1}};
  std::vector<progsdef> globaldefs = {{0, 0, 0}, {PT_FLOAT, 120, 13}};
  std::vector<progsdef> fielddefs = {{0, 0, 0}, {PT_FLOAT, 48, 13}};
  std::vector<int32_t> globals(NUM_GLOBALS);
  // Some words hold function numbers, entity values, field offsets and
  // string offsets for the statements to use.
  for (int i = 0; i < NUM_GLOBALS; i++) {
    switch (i % 5) {
      case 0: globals[i] = i % 4; break;
      case 1: globals[i] = 48; break;
      case 2: globals[i] = 1; break;
      case 3: {
        float f = static_cast<float>(i) * 0.5f;
        std::memcpy(&globals[i], &f, 4);
        break;
      }
      default: globals[i] = i; break;
    }
  }
  for (size_t i = 0; i + 8 < size && i / 8 < NUM_GLOBALS; i += 8)
    globals[NUM_GLOBALS - 1 - i / 8] = static_cast<int32_t>(data[i + 1]) << (data[i] % 24);

  progsheader h{};
  h.version = PROG_VERSION;
  h.crc = PROGHEADER_CRC;
  int32_t at = sizeof h;
  auto place = [&at](int32_t *ofs, int32_t *count, int32_t n, int32_t bytes) {
    *ofs = at;
    *count = n;
    at += bytes;
  };
  place(&h.ofs_statements, &h.num_statements, n, n * 8);
  place(&h.ofs_globaldefs, &h.num_globaldefs, 2, 16);
  place(&h.ofs_fielddefs, &h.num_fielddefs, 2, 16);
  place(&h.ofs_functions, &h.num_functions, 4, 4 * 36);
  place(&h.ofs_globals, &h.num_globals, NUM_GLOBALS, NUM_GLOBALS * 4);
  place(&h.ofs_strings, &h.num_strings, static_cast<int32_t>(strings.size()),
        static_cast<int32_t>(strings.size()));
  h.entity_fields = ENTITY_FIELDS;

  std::vector<uint8_t> out;
  Put(&out, h);
  for (auto &s : statements) Put(&out, s);
  for (auto &d : globaldefs) Put(&out, d);
  for (auto &d : fielddefs) Put(&out, d);
  for (auto &f : functions) Put(&out, f);
  for (auto &g : globals) Put(&out, g);
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int mark = FuzzHeapMark(16 << 20, Trap);
  if (size > 4096) return 0;
  std::vector<uint8_t> file = BuildProgram(data, size);
  try {
    PR_LoadProgsFromMemory(file.data(), static_cast<int32_t>(file.size()));
    sv = {};
    svs.maxclients = 1;
    cls.state = ca_offline;  // a client: Host_Error returns to the frame
    sv.max_edicts = 8;
    sv.num_edicts = 4;
    sv.edicts = static_cast<edict *>(Hunk_Alloc(sv.max_edicts * pr_edict_size, "edicts"));
    sv.time = 1;
    sv.active = 1;
    sv.state = size % 2 ? SS_ACTIVE : SS_LOADING;
    pr_global_struct->self = pr_edict_size;
    for (int f = 1; f <= 3; f++) {
      try {
        PR_ExecuteProgram(f);
      } catch (const host_abort &) {
      }
    }
  } catch (const fatal &) {
    PR_ResetStack();
  }
  if (PR_StackDepth() != 0 || PR_LocalsInUse() != 0) __builtin_trap();
  Hunk_FreeToLowMark(mark);
  return 0;
}
