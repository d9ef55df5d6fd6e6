// Alias meshes: an alias model's triangles turned into triangle strips and
// fans, kept per model in a mesh cache file ("glbrelk/<name>.ms2" in the
// game directories) so that later runs read them instead of building them.
#pragma once

#include <cstdint>

#include "sim/modelfile.h"

struct model;
struct gl_aliashdr;

enum {
  MESH_MAX_COMMANDS = 8192,   // command words, the end word included
  MESH_MAX_ORDER = 8192,      // command vertices
  MESH_MAX_TRIANGLES = 8192,
  MESH_MAX_RUN = 128,         // vertices of one strip or fan
};

// What the alias loader read: the triangles, the texture vertices (s, t in
// texels) and one vertex array per pose.  Vertex indexes of the triangles
// are below the header's vertex count.
struct alias_meshsource {
  const aliastriangle *triangles;
  const aliastexcoord *stverts;
  const aliasvertex *const *poses;
};

// Fills the header's pose-vertex count, pose data and commands (on the
// hunk, as offsets from the header) from the cache file or, when it is
// missing or unusable, from GL_BuildAliasMesh, writing the file then.
void GL_PrepareAliasMesh(model *mod, gl_aliashdr *hdr, const alias_meshsource &src);

// Builds the commands and the vertex order into the work arrays below.
void GL_BuildAliasMesh(const gl_aliashdr *hdr, const alias_meshsource &src);

// The work arrays: each run is an int32 n and |n| (s, t) float pairs (n > 0
// a strip, n < 0 a fan), 0 ends the list; one order entry per command
// vertex names the model vertex it takes.
extern int32_t mesh_commands[MESH_MAX_COMMANDS];
extern int32_t mesh_command_count;
extern int32_t mesh_vertex_order[MESH_MAX_ORDER];
extern int32_t mesh_order_count;

// "glbrelk/" + the name without its first 6 characters and its extension +
// ".ms2"; false when the result would leave the game directory or does
// not fit.
bool GL_MeshCachePath(const char *model_name, char *path, int size);
