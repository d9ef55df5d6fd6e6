// Hull traces with random boxes and segments over a compiled map: every
// result must stay inside the segment, and nothing may crash or hang,
// whatever the coordinates (NaN and infinities included).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/zone.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/server.h"
#include "sim/world.h"
#include "tools/mapc/mapc.h"

namespace {

// A room with a floor, a step, a pillar, water and a sky hole.
const char *const kMap = R"(cell 32 16
material # solid wall
material ~ water *water
material ^ sky sky
texture wall bricks 5 1
texture *water liquid 13 11
texture sky sky 0 6 256 128
layer
end
layer
######
#..#.#
#~...#
#..#.#
######
end
layer 3
######
#....#
#..#.#
#....#
######
end
layer
######
##^###
######
######
######
end
)";

edict world_edict;

bool Setup() {
  static std::vector<uint8_t> heap(32 << 20);
  Memory_Init(heap.data(), static_cast<int>(heap.size()));
  auto dir = std::filesystem::temp_directory_path() / ("fuzz_trace_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "maps");
  std::vector<uint8_t> bsp = mapc::write_bsp(mapc::compile_map(mapc::parse_map(kMap)), mapc::bsp_form::v29);
  std::ofstream(dir / "maps/f.bsp", std::ios::binary)
      .write(reinterpret_cast<const char *>(bsp.data()), static_cast<std::streamsize>(bsp.size()));
  COM_AddSearchDir(dir.c_str());
  Mod_Setup();
  sv.worldmodel = Mod_LoadByName("maps/f.bsp", 1);
  sv.models[1] = sv.worldmodel;
  sv.edicts = &world_edict;
  sv.num_edicts = 1;
  world_edict.v.model_index = 1;
  world_edict.v.solid_type = SOLID_BSP;
  world_edict.v.move_type = MOVETYPE_PUSH;
  SV_ResetAreaTree();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  float f[12];
  if (size < sizeof f) return 0;
  std::memcpy(f, data, sizeof f);
  // start, end, and a box whose corners the input gives in either order.
  const float *start = f, *end = f + 3;
  float mins[3], maxs[3];
  for (int i = 0; i < 3; i++) {
    mins[i] = f[6 + i] < f[9 + i] ? f[6 + i] : f[9 + i];
    maxs[i] = f[6 + i] < f[9 + i] ? f[9 + i] : f[6 + i];
  }
  int kind = size > sizeof f ? data[sizeof f] % 3 : 0;
  traceoutcome t = SV_TraceMove(start, mins, maxs, end, kind, nullptr);
  if (t.fraction < 0 || t.fraction > 1) __builtin_trap();
  SV_ContentsAt(start);
  return 0;
}
