// Alias meshes and the mesh cache.  The builder grows, from each free
// triangle, the longest fan or strip through later triangles of the same
// facing; the cache file keeps the result so it is built once per model.
#include "render_gl/gl_mesh.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "sim/model.h"
#include "sim/model_alias.h"

int32_t mesh_commands[MESH_MAX_COMMANDS];
int32_t mesh_command_count;
int32_t mesh_vertex_order[MESH_MAX_ORDER];
int32_t mesh_order_count;

namespace {

// Per triangle: 0 free, 1 taken, 2 taken by the run being grown.
int32_t mesh_used[MESH_MAX_TRIANGLES];
int32_t run_verts[MESH_MAX_RUN];
int32_t run_tris[MESH_MAX_RUN];

const aliastriangle *mesh_tris;
int32_t mesh_numtris;
const char *mesh_name;

int32_t total_tris, total_runs;  // statistics over the run

// The triangles of the run that begins at t0 with corner v; m1, m2 the
// corners of the first triangle the next one must share (fans and strips
// choose them differently and advance them differently).
int GrowRun(int t0, int v, bool strip) {
  const aliastriangle *first = &mesh_tris[t0];
  mesh_used[t0] = 2;
  for (int i = 0; i < 3; i++) run_verts[i] = first->vertindex[(v + i) % 3];
  run_tris[0] = t0;
  int count = 1;
  int32_t m1 = strip ? run_verts[2] : run_verts[0];
  int32_t m2 = strip ? run_verts[1] : run_verts[2];

  // A run ends at a taken triangle, when nothing continues it, or when it
  // holds as many vertices as a run may.
  bool grown = true;
  while (grown && count + 2 < MESH_MAX_RUN) {
    grown = false;
    for (int j = t0 + 1; j < mesh_numtris && !grown; j++) {
      const aliastriangle *check = &mesh_tris[j];
      if (check->facesfront != first->facesfront) continue;
      for (int k = 0; k < 3; k++) {
        if (check->vertindex[k] != m1 || check->vertindex[(k + 1) % 3] != m2) continue;
        if (mesh_used[j]) goto done;
        int32_t next = check->vertindex[(k + 2) % 3];
        if (!strip)
          m2 = next;
        else if (count & 1)
          m2 = next;
        else
          m1 = next;
        run_verts[count + 2] = next;
        run_tris[count] = j;
        count++;
        mesh_used[j] = 2;
        grown = true;
        break;
      }
    }
  }
done:
  for (int j = t0 + 1; j < mesh_numtris; j++)
    if (mesh_used[j] == 2) mesh_used[j] = 0;
  return count;
}

void PushCommand(int32_t word) {
  if (mesh_command_count >= MESH_MAX_COMMANDS)
    Sys_Fatal("GL_BuildAliasMesh: %s needs more than %d command words", mesh_name, MESH_MAX_COMMANDS);
  mesh_commands[mesh_command_count++] = word;
}

void PushFloat(float f) {
  int32_t word;
  std::memcpy(&word, &f, 4);
  PushCommand(word);
}

// Whether the cache's commands and order are something the drawer can walk
// for this model: runs of at least 3 vertices that use up the order
// entries exactly, an end word last, and every entry a vertex of the model.
bool MeshUsable(const gl_aliashdr *hdr) {
  int32_t pos = 0, vertices = 0;
  for (;;) {
    if (pos >= mesh_command_count) return false;
    int32_t n = mesh_commands[pos++];
    if (!n) break;
    if (n == INT32_MIN) return false;
    int32_t count = n < 0 ? -n : n;
    if (count < 3 || count > mesh_command_count || 2 * int64_t{count} > mesh_command_count - pos) return false;
    pos += 2 * count;
    vertices += count;
    if (vertices > mesh_order_count) return false;
  }
  if (pos != mesh_command_count || vertices != mesh_order_count) return false;
  for (int i = 0; i < mesh_order_count; i++)
    if (mesh_vertex_order[i] < 0 || mesh_vertex_order[i] >= hdr->numverts) return false;
  return true;
}

// Reads the cache file into the work arrays; false when it is missing,
// short or its counts do not fit them.
bool ReadMeshCache(const char *path) {
  int handle;
  int length = COM_OpenHandle(path, &handle);
  if (length < 0) return false;
  int32_t counts[2];
  bool ok = length >= 8 && Sys_FdRead(handle, counts, 8) == 8;
  if (ok) {
    int32_t c = FromLittleLong(counts[0]), v = FromLittleLong(counts[1]);
    ok = c >= 1 && c <= MESH_MAX_COMMANDS && v >= 0 && v <= MESH_MAX_ORDER &&
         int64_t{length} >= 8 + 4 * (int64_t{c} + v) &&
         Sys_FdRead(handle, mesh_commands, 4 * c) == 4 * c &&
         Sys_FdRead(handle, mesh_vertex_order, 4 * v) == 4 * v;
    if (ok) {
      mesh_command_count = c;
      mesh_order_count = v;
      for (int i = 0; i < c; i++) mesh_commands[i] = FromLittleLong(mesh_commands[i]);
      for (int i = 0; i < v; i++) mesh_vertex_order[i] = FromLittleLong(mesh_vertex_order[i]);
    }
  }
  COM_CloseHandle(handle);
  return ok;
}

void WriteWords(std::FILE *f, const int32_t *words, int count) {
  for (int i = 0; i < count; i++) {
    int32_t w = FromLittleLong(words[i]);
    std::fwrite(&w, 4, 1, f);
  }
}

// Writes the work arrays as the cache file; a file that cannot be written
// is skipped.
void WriteMeshCache(const char *path) {
  char full[FS_PATH_SIZE * 2];
  std::snprintf(full, sizeof full, "%s/%s", game_dir, path);
  std::FILE *f = std::fopen(full, "wb");
  if (!f) {
    char dir[FS_PATH_SIZE * 2];
    std::snprintf(dir, sizeof dir, "%s/glbrelk", game_dir);
    Sys_MakeDir(dir);
    f = std::fopen(full, "wb");
    if (!f) return;
  }
  int32_t counts[2] = {mesh_command_count, mesh_order_count};
  WriteWords(f, counts, 2);
  WriteWords(f, mesh_commands, mesh_command_count);
  WriteWords(f, mesh_vertex_order, mesh_order_count);
  std::fclose(f);
}

}  // namespace

bool GL_MeshCachePath(const char *model_name, char *path, int size) {
  size_t length = std::strlen(model_name);
  const char *name = model_name + (length < 6 ? length : 6);
  size_t stem = std::strlen(name);
  const char *dot = Str_FindLast(name, '.');
  const char *slash = Str_FindLast(name, '/');
  if (dot && (!slash || dot > slash)) stem = static_cast<size_t>(dot - name);
  // The name comes from the server's model list: nothing in it may lead
  // out of the cache directory.
  for (size_t i = 0; i < stem; i++)
    if (name[i] == '\\' || name[i] == ':' || (name[i] == '.' && i + 1 < stem && name[i + 1] == '.')) return false;
  if (stem && name[0] == '/') return false;
  int n = std::snprintf(path, static_cast<size_t>(size), "glbrelk/%.*s.ms2", static_cast<int>(stem), name);
  return n > 0 && n < size;
}

void GL_BuildAliasMesh(const gl_aliashdr *hdr, const alias_meshsource &src) {
  mesh_tris = src.triangles;
  mesh_numtris = hdr->numtris;
  if (mesh_numtris > MESH_MAX_TRIANGLES)
    Sys_Fatal("GL_BuildAliasMesh: %s has more than %d triangles", mesh_name ? mesh_name : "model",
              MESH_MAX_TRIANGLES);
  std::memset(mesh_used, 0, sizeof(mesh_used[0]) * static_cast<size_t>(mesh_numtris));
  mesh_command_count = 0;
  mesh_order_count = 0;

  int32_t best_verts[MESH_MAX_RUN], best_tris[MESH_MAX_RUN];
  for (int i = 0; i < mesh_numtris; i++) {
    if (mesh_used[i]) continue;
    int best_len = 0;
    bool best_strip = false;
    // Fans before strips, lower start corner first: ties keep the earlier.
    for (int kind = 0; kind < 2; kind++)
      for (int v = 0; v < 3; v++) {
        int len = GrowRun(i, v, kind == 1);
        if (len <= best_len) continue;
        best_len = len;
        best_strip = kind == 1;
        std::memcpy(best_verts, run_verts, sizeof(int32_t) * static_cast<size_t>(len + 2));
        std::memcpy(best_tris, run_tris, sizeof(int32_t) * static_cast<size_t>(len));
      }
    for (int j = 0; j < best_len; j++) mesh_used[best_tris[j]] = 1;

    PushCommand(best_strip ? best_len + 2 : -(best_len + 2));
    bool back = !mesh_tris[best_tris[0]].facesfront;
    for (int j = 0; j < best_len + 2; j++) {
      int32_t k = best_verts[j];
      if (mesh_order_count >= MESH_MAX_ORDER)
        Sys_Fatal("GL_BuildAliasMesh: %s needs more than %d command vertices", mesh_name ? mesh_name : "model",
                  MESH_MAX_ORDER);
      mesh_vertex_order[mesh_order_count++] = k;
      int32_t s = src.stverts[k].s, t = src.stverts[k].t;
      // Back faces take seam vertices from the skin's right half.
      if (back && src.stverts[k].onseam) s += hdr->skinwidth / 2;
      PushFloat((static_cast<float>(s) + 0.5f) / static_cast<float>(hdr->skinwidth));
      PushFloat((static_cast<float>(t) + 0.5f) / static_cast<float>(hdr->skinheight));
    }
  }
  PushCommand(0);
  Con_DevMessage(DEVFLAG_RENDERER, "%3i tri %3i vert %3i cmd\n", mesh_numtris, mesh_order_count, mesh_command_count);
  total_tris += mesh_numtris;
  total_runs += mesh_command_count;
}

void GL_PrepareAliasMesh(model *mod, gl_aliashdr *hdr, const alias_meshsource &src) {
  mesh_name = mod->name;
  char path[FS_PATH_SIZE];
  bool cacheable = GL_MeshCachePath(mod->name, path, sizeof path);

  // A cache file made for another model, or damaged, is built again and
  // written over.
  bool have = cacheable && ReadMeshCache(path) && MeshUsable(hdr);
  if (!have) {
    Con_PlainMessage("meshing %s...\n", mod->name);
    GL_BuildAliasMesh(hdr, src);
    if (cacheable) WriteMeshCache(path);
  }

  hdr->poseverts = mesh_order_count;
  auto *base = reinterpret_cast<uint8_t *>(hdr);
  auto *cmds = static_cast<int32_t *>(Hunk_AllocUnnamed(4 * mesh_command_count));
  std::memcpy(cmds, mesh_commands, 4 * static_cast<size_t>(mesh_command_count));
  hdr->commands = static_cast<int32_t>(reinterpret_cast<uint8_t *>(cmds) - base);

  int64_t verts = int64_t{hdr->numposes} * mesh_order_count;
  auto *out = static_cast<aliasvertex *>(Hunk_AllocUnnamed(static_cast<int>(verts * sizeof(aliasvertex))));
  hdr->posedata = static_cast<int32_t>(reinterpret_cast<uint8_t *>(out) - base);
  for (int p = 0; p < hdr->numposes; p++)
    for (int j = 0; j < mesh_order_count; j++) *out++ = src.poses[p][mesh_vertex_order[j]];
  mesh_name = nullptr;
}
