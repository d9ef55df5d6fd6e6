// The model table: lookup by name, reuse of unreferenced records, load
// dispatch by the file's magic, point-in-leaf and visibility rows.
#include "sim/model.h"

#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "sim/modelfile.h"

model mod_known[MAX_MOD_KNOWN];
int mod_numknown;
model *loadmodel;
char loadname[32];

// The row of a leaf that sees everything, and the buffer rows expand into.
static uint8_t mod_novis[MAX_VIS_ROW];
static uint8_t mod_decompressed[MAX_VIS_ROW];

static void Mod_Print() {
  Con_PlainMessage("Cached models:\n");
#if ENGINE_GL
  for (int i = 0; i < mod_numknown; i++) Con_PlainMessage("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
  return;
#endif
  for (int i = 0; i < mod_numknown; i++) {
    model *mod = &mod_known[i];
    Con_PlainMessage("%8p : %s", mod->cache.data, mod->name);
    if (mod->loadstate & MODSTATE_UNREFERENCED) Con_PlainMessage(" (!R)");
    if (mod->loadstate & MODSTATE_NEEDLOAD) Con_PlainMessage(" (!P)");
    Con_PlainMessage("\n");
  }
  Con_PlainMessage("%i models\n", mod_numknown);
}

#if ENGINE_GL
cvar *gl_subdivide_size;
#endif

void Mod_Setup() {
  std::memset(mod_novis, 0xff, sizeof mod_novis);
#if ENGINE_GL
  gl_subdivide_size = Cvar_Declare("gl_subdivide_size", "128", CVF_CONFIG);
#endif
  Cmd_AddCommand("mcache", Mod_Print);
}

// Frees what a record owns and clears it, so that nothing of its old
// contents outlives a reuse or a reload.
static void Mod_ClearRecord(model *mod) {
  if (mod->kind == MODEL_ALIAS && mod->cache.data) Cache_Free(&mod->cache);
  char name[sizeof mod->name];
  std::memcpy(name, mod->name, sizeof name);
  *mod = model{};
  std::memcpy(mod->name, name, sizeof name);
}

model *Mod_FindName(const char *name) {
  if (!name || !name[0]) Sys_Fatal(ENGINE_GL ? "Mod_ForName: NULL name" : "Mod_FindName: NULL name");
  for (int i = 0; i < mod_numknown; i++)
    if (!std::strncmp(mod_known[i].name, name, sizeof mod_known[i].name - 1)) return &mod_known[i];

  model *mod;
  // The GL table never reuses a record: alias models stay known for good.
  if (ENGINE_GL && mod_numknown == MAX_MOD_KNOWN) Sys_Fatal("mod_numknown == MAX_MOD_KNOWN");
  if (mod_numknown == MAX_MOD_KNOWN) {
    model *reuse = nullptr, *alias = nullptr;
    for (int i = 0; i < mod_numknown; i++) {
      model *m = &mod_known[i];
      if (m->loadstate != MODSTATE_UNREFERENCED) continue;
      if (m->kind != MODEL_ALIAS)
        reuse = m;
      else if (!alias)
        alias = m;
    }
    mod = reuse ? reuse : alias;
    if (!mod) Sys_Fatal("mod_numknown == MAX_MOD_KNOWN");
    Mod_ClearRecord(mod);
  } else {
    mod = &mod_known[mod_numknown++];
    *mod = model{};
  }
  Str_AssignBounded(mod->name, name, sizeof mod->name);
  mod->loadstate = MODSTATE_NEEDLOAD;
  return mod;
}

void Mod_MarkUsed(const char *name) {
  model *mod = Mod_FindName(name);
  if (mod->loadstate == MODSTATE_LOADED && mod->kind == MODEL_ALIAS) Cache_Lookup(&mod->cache);
}

model *Mod_LoadModel(model *mod, int crash) {
  if (mod->kind == MODEL_ALIAS) {
    if (Cache_Lookup(&mod->cache)) {
      mod->loadstate = MODSTATE_LOADED;
      return mod;
    }
  } else if (mod->loadstate == MODSTATE_LOADED) {
    return mod;
  }

  uint8_t stackbuf[1024];
  const uint8_t *file = COM_LoadIntoBuffer(mod->name, stackbuf, sizeof stackbuf);
  if (!file) {
    if (crash) Sys_Fatal(ENGINE_GL ? "Mod_NumForName: %s not found" : "Mod_LoadModel: %s not found", mod->name);
    return nullptr;
  }
  int length = last_file_size;

  COM_StemName(mod->name, loadname, sizeof loadname);
  loadmodel = mod;
  Mod_ClearRecord(mod);
  // The record counts as loaded only once its loader has finished, so a
  // load abandoned by Host_Error is tried again rather than used half-built.
  mod->loadstate = MODSTATE_NEEDLOAD;

  int32_t magic = 0;
  if (length >= 4) {
    std::memcpy(&magic, file, 4);
    magic = FromLittleLong(magic);
  }
  switch (magic) {
    case ALIAS_MAGIC: Mod_LoadAliasModel(mod, file, length); break;
    case SPRITE_MAGIC: Mod_LoadSpriteModel(mod, file, length); break;
    default: Mod_LoadBrushModel(mod, file, length); break;
  }
  mod->loadstate = MODSTATE_LOADED;
  return mod;
}

model *Mod_LoadByName(const char *name, int crash) { return Mod_LoadModel(Mod_FindName(name), crash); }

void *Mod_Extradata(model *mod) {
  // Only alias data lives in the cache; a sprite's header is on the hunk.
  if (mod->kind != MODEL_ALIAS) {
    if (mod->cache.data) return mod->cache.data;
  } else if (void *data = Cache_Lookup(&mod->cache)) {
    return data;
  }
  Mod_LoadModel(mod, 1);
  if (!mod->cache.data) Sys_Fatal("Mod_Extradata: caching failed");
  return mod->cache.data;
}

void Mod_ForgetAll() {
  for (int i = 0; i < mod_numknown; i++) mod_known[i] = model{};
  mod_numknown = 0;
}

void Mod_ResetAll() {
  for (int i = 0; i < mod_numknown; i++) {
    model *mod = &mod_known[i];
    // GL: every model but the cached alias models loads again.
    if (ENGINE_GL && mod->kind != MODEL_ALIAS)
      mod->loadstate = MODSTATE_NEEDLOAD;
    else if (!ENGINE_GL)
      mod->loadstate = MODSTATE_UNREFERENCED;
    if (mod->kind == MODEL_SPRITE) mod->cache.data = nullptr;
  }
}

bspleaf *Mod_PointInLeaf(const vec_xyz point, model *mod) {
  if (!mod || !mod->nodes) Sys_Fatal("Mod_PointInLeaf: bad model: %s", mod ? mod->name : "(null)");
  bsptreenode *node = mod->nodes;
  while (node->contents == 0) {
    auto *n = static_cast<bspnode *>(node);
    float d = Vec3_Dot(n->plane->normal, point) - n->plane->dist;
    node = n->children[d > 0 ? 0 : 1];
  }
  return static_cast<bspleaf *>(node);
}

// Expands a compressed row: bytes are copied, a 0 byte and a count byte
// stand for that many 0 bytes.  Runs stop at the row's end and the rest of
// the lump reads as zeros, so neither the row nor the lump is overrun.
static uint8_t *Mod_ExpandVisibility(const uint8_t *in, model *mod) {
  int row = (mod->numleafs + 7) >> 3;
  if (row > MAX_VIS_ROW) row = MAX_VIS_ROW;
  if (!in) {
    std::memset(mod_decompressed, 0xff, row);
    return mod_decompressed;
  }
  const uint8_t *end = mod->visdata + mod->visdatasize;
  uint8_t *out = mod_decompressed;
  uint8_t *out_end = mod_decompressed + row;
  while (out < out_end) {
    if (in >= end) {
      std::memset(out, 0, out_end - out);
      break;
    }
    if (*in) {
      *out++ = *in++;
      continue;
    }
    int count = in + 1 < end ? in[1] : 0;
    in += 2;
    if (count > out_end - out) count = static_cast<int>(out_end - out);
    std::memset(out, 0, count);
    out += count;
  }
  return mod_decompressed;
}

uint8_t *Mod_LeafVisibility(bspleaf *leaf, model *mod) {
  if (leaf == mod->leafs) return mod_novis;
  return Mod_ExpandVisibility(leaf->compressed_vis, mod);
}
