// The brush model loader on maps compiled by the project's map compiler:
// one small room in all four file forms, its textures and faces, the model
// table, and a table of malformed files.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/core_env.h"
#include "model_env.h"
#include "sim/server.h"
#include "support/traps.h"
#include "tools/mapc/mapc.h"

namespace {

using model_test::ModelTest;

// A room of 6 x 5 cells, 3 high inside, with a door (submodel 1), a pool,
// a sky hole and animated walls.
const char *const kRoom = R"(cell 64 64
material # solid +0w
material = solid floor
material - solid +0x
material 1 model 1 +1w
material ~ water *water
material ^ sky sky_test
texture +0w bricks 5 1
texture +1w bricks 6 1
texture +aw solid 4 2
texture +0x stripes 9 2
texture floor noise 1 0
texture *water liquid 13 14 64 64
texture sky_test sky 0 6 256 128
layer
######
#====#
#====#
#====#
######
end
layer
######
#....#
#.1~.#
#....#
######
end
layer
######
#....#
#....#
#....#
######
end
layer
------
-^----
------
------
------
end
entity info_player_start
  origin "96 96 96"
end
entity func_door
  model *1
end
light 160 160 160 300
)";

// The static is built once, on the first call, and shared by every later one, so a test that wants
// to change the map takes a copy first.
const mapc::bsp_data &Room() {
  static mapc::bsp_data b = mapc::compile_map(mapc::parse_map(kRoom, "room"));
  return b;
}

// Writes a fresh byte buffer on each call, so callers may edit or resize the result without
// touching Room().
std::vector<uint8_t> RoomFile(mapc::bsp_form form = mapc::bsp_form::v29) { return mapc::write_bsp(Room(), form); }

// Lump directory access on a written file.
bspfile_lump &Lump(std::vector<uint8_t> &file, int lump) {
  // The reference points into the vector's own storage and dangles once the file is resized, so
  // fetch it again after any resize.
  return reinterpret_cast<bspfile_header *>(file.data())->lumps[lump];
}

class BrushModel : public ModelTest {};

TEST_F(BrushModel, LoadsTheRoomWithItsSubmodelsAndHulls) {
  model *m = Load("maps/t.bsp", RoomFile());
  const auto &b = Room();
  EXPECT_EQ(m->kind, MODEL_BRUSH);
  EXPECT_EQ(m->numframes, 2);
  EXPECT_EQ(m->loadstate, MODSTATE_LOADED);
  ASSERT_EQ(m->numsubmodels, 2);
  for (int i = 0; i < 3; i++) {
    // The loader widens the box in the file by one unit on each side: a minimum of 0 becomes -1
    // and a maximum of 384 becomes 385.
    EXPECT_EQ(m->mins[i], b.submodels[0].mins[i] - 1);
    EXPECT_EQ(m->maxs[i], b.submodels[0].maxs[i] + 1);
    EXPECT_EQ(m->clip_mins[i], m->mins[i]);  // not the server's map
  }
  // Hull 1 is a box 32 wide and 56 high (24 below the origin, 32 above), hull 2 one 64 wide and 88
  // high.
  const vec_xyz h1min = {-16, -16, -24}, h1max = {16, 16, 32}, h2min = {-32, -32, -24}, h2max = {32, 32, 64};
  EXPECT_TRUE(Vec3_Equal(m->hulls[1].clip_mins, h1min) && Vec3_Equal(m->hulls[1].clip_maxs, h1max));
  EXPECT_TRUE(Vec3_Equal(m->hulls[2].clip_mins, h2min) && Vec3_Equal(m->hulls[2].clip_maxs, h2max));
  // lastclipnode is an inclusive index, hence the count less one. Hull 0 is made from the drawing
  // nodes, so its limit comes from numnodes and not from numclipnodes.
  EXPECT_EQ(m->hulls[1].lastclipnode, m->numclipnodes - 1);
  EXPECT_EQ(m->hulls[0].lastclipnode, m->numnodes - 1);
  // The count leaves out leaf 0, so valid leaf indexes run from 0 to numleafs inclusive.
  EXPECT_EQ(m->numleafs, b.submodels[0].visleafs);
  EXPECT_EQ(m->firstmodelsurface, b.submodels[0].firstface);

  // Loading the map also fills a table record for the door, found under the submodel's name
  // without a load of its own.
  model *door = Mod_FindName("*1");
  EXPECT_EQ(door->loadstate, MODSTATE_LOADED);
  EXPECT_EQ(door->firstmodelsurface, b.submodels[1].firstface);
  EXPECT_EQ(door->nummodelsurfaces, b.submodels[1].numfaces);
  EXPECT_EQ(door->hulls[0].firstclipnode, b.submodels[1].headnode[0]);
  EXPECT_EQ(door->hulls[1].firstclipnode, b.submodels[1].headnode[1]);
  EXPECT_EQ(door->planes, m->planes);  // shares the map's arrays
  EXPECT_EQ(door->mins[0], b.submodels[1].mins[0] - 1);

  // Leaf lookups follow the compiler's own answer.
  const float inside[3] = {96, 96, 96}, outside[3] = {-500, 96, 96}, pool[3] = {224, 160, 96};
  // With cells of 64 units, the inside point lies in column 1, row 1 of the second layer, an open
  // cell. The pool point has 224 / 64 = 3 and 160 / 64 = 2, which is the water cell.
  EXPECT_EQ(Mod_PointInLeaf(inside, m)->contents, mapc::CONTENTS_EMPTY);
  // A point outside the room must land in leaf 0, the first entry of the array.
  EXPECT_EQ(Mod_PointInLeaf(outside, m), m->leafs);
  EXPECT_EQ(Mod_PointInLeaf(pool, m) - m->leafs, mapc::point_leaf(b, 0, pool));
  EXPECT_EQ(Mod_PointInLeaf(pool, m)->contents, mapc::CONTENTS_WATER);
  ASSERT_NE(m->entities, nullptr);
  EXPECT_NE(std::strstr(m->entities, "info_player_start"), nullptr);
  // The loader puts a zero byte right after the entity text, which lets string functions such as
  // strstr stop there.
  EXPECT_EQ(m->entities[Room().entities.size()], '\0');
}

// What the loader built, independent of pointers: planes, nodes, leaves
// and the clip nodes of hulls 0-2.
std::vector<double> Dump(const model *m) {
  // A double holds any float or 32-bit integer exactly, so mixed fields fit in one vector and two
  // dumps can be compared with ==.
  std::vector<double> d;
  for (int i = 0; i < m->numplanes; i++) {
    const plane &p = m->planes[i];
    d.insert(d.end(), {p.normal[0], p.normal[1], p.normal[2], p.dist, double(p.type), double(p.signbits)});
  }
  // Nonzero contents mark a leaf, zero a node, and the cast depends on that. Leaves are coded as
  // -1 - index (leaf 0 gives -1, leaf 3 gives -4) and nodes as their plain index, so the two
  // ranges never overlap.
  auto child = [m](const bsptreenode *c) -> double {
    return c->contents ? -1.0 - (static_cast<const bspleaf *>(c) - m->leafs)
                       : double(static_cast<const bspnode *>(c) - m->nodes);
  };
  for (int i = 0; i < m->numnodes; i++) {
    const bspnode &n = m->nodes[i];
    d.insert(d.end(), {double(n.plane - m->planes), child(n.children[0]), child(n.children[1]),
                       double(n.firstsurface), double(n.numsurfaces)});
    d.insert(d.end(), n.minmaxs, n.minmaxs + 6);
    // A node without a parent is written as -1, which no real node index can equal.
    d.push_back(n.parent ? double(n.parent - m->nodes) : -1.0);
  }
  // The extra step covers leaf 0, which numleafs does not count.
  for (int i = 0; i < m->numleafs + 1; i++) {
    const bspleaf &l = m->leafs[i];
    // Pointers into the shared arrays become offsets, since each load has its own arrays. A leaf
    // without visibility data gets -1, which differs from a row at offset 0.
    d.insert(d.end(), {double(l.contents), double(l.firstmarksurface - m->marksurfaces), double(l.nummarksurfaces),
                       l.compressed_vis ? double(l.compressed_vis - m->visdata) : -1.0});
    d.insert(d.end(), l.minmaxs, l.minmaxs + 6);
  }
  for (int h = 0; h < 3; h++) {
    // Hull 0 is dumped too, so the clip nodes derived from the drawing nodes are compared along
    // with those read from the file.
    const hull &hl = m->hulls[h];
    for (int i = 0; i <= hl.lastclipnode; i++)
      d.insert(d.end(), {double(hl.clipnodes[i].planenum), double(hl.clipnodes[i].children[0]),
                         double(hl.clipnodes[i].children[1])});
  }
  return d;
}

TEST_F(BrushModel, AllFourFormsLoadToTheSameRecords) {
  // The version 29 load is the reference. Its dump is taken at once and each other form must match
  // it value for value.
  model *v29 = Load("maps/t29.bsp", RoomFile(mapc::bsp_form::v29));
  std::vector<double> want = Dump(v29);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(v29->lighting_halved, 0);
  const struct {
    const char *name;
    mapc::bsp_form form;
    // The number expected in the loaded model's bspversion, kept apart from the form passed to the
    // compiler.
    int32_t version;
  } forms[] = {{"maps/t28.bsp", mapc::bsp_form::v28, 28},
               {"maps/t2psb.bsp", mapc::bsp_form::f2psb, BSP_VERSION_2PSB},
               {"maps/tbsp2.bsp", mapc::bsp_form::bsp2, BSP_VERSION_BSP2}};
  for (const auto &f : forms) {
    SCOPED_TRACE(f.name);
    model *m = Load(f.name, RoomFile(f.form));
    EXPECT_EQ(m->bspversion, f.version);
    EXPECT_EQ(Dump(m), want);
  }
  // Version 28 keeps its light bytes halved.
  model *v28 = Mod_FindName("maps/t28.bsp");
  EXPECT_EQ(v28->lighting_halved, 1);
  // With no light bytes the loop below would compare nothing and still pass.
  ASSERT_FALSE(Room().lighting.empty());
  bool halved = true;
  // Each byte is shifted right by one, so 255 is kept as 127. The results are gathered in one flag
  // to report once and not per byte.
  for (size_t i = 0; i < Room().lighting.size(); i++) halved &= v28->lightdata[i] == (v29->lightdata[i] >> 1);
  EXPECT_TRUE(halved);
}

TEST_F(BrushModel, SixteenBitChildrenCountDownFromTheTop) {
  // One node whose children are 65535 (leaf 0) and 65534 (leaf 1), one clip
  // node whose child 65535 is -1.
  mapc::bsp_data b = Room();
  // The file is written whole first and then patched in place, because the values under test are
  // raw 16-bit ones.
  std::vector<uint8_t> file = mapc::write_bsp(b, mapc::bsp_form::v29);
  auto *node = reinterpret_cast<bspfile_node16 *>(file.data() + Lump(file, LUMP_NODES).offset);
  // Shortening the lump to one record makes the node count 1, so node 0 is the only valid node
  // index.
  Lump(file, LUMP_NODES).length = sizeof(bspfile_node16);
  // A value too high for a node index stands for a negative number: 65535 - 65536 = -1, and leaf
  // -1 - (-1) = 0. In the same way 65534 becomes -2, which is leaf 1.
  node->children[0] = 65535;
  node->children[1] = 65534;
  auto *clip = reinterpret_cast<bspfile_clipnode16 *>(file.data() + Lump(file, LUMP_CLIPNODES).offset);
  clip->children[0] = 65535;
  // Every head node must point at node 0 now.
  auto *sub = reinterpret_cast<bspfile_submodel *>(file.data() + Lump(file, LUMP_SUBMODELS).offset);
  // Only the world is kept, as the door's head node could name a node that the shortened lump no
  // longer holds.
  Lump(file, LUMP_SUBMODELS).length = sizeof(bspfile_submodel);
  sub->headnode[0] = 0;
  model *m = Load("maps/t.bsp", file);
  EXPECT_EQ(m->nodes[0].children[0], m->leafs);
  EXPECT_EQ(m->nodes[0].children[1], m->leafs + 1);
  // Clip nodes have no leaves to point at, so a negative child stays in the record as a contents
  // value.
  EXPECT_EQ(m->clipnodes[0].children[0], -1);
  // Hull 0 stores the contents of the leaf as the child, not the leaf's number, so it can be
  // walked like the other hulls.
  EXPECT_EQ(m->hulls[0].clipnodes[0].children[0], m->leafs[0].contents);
}

// Slots in the texture array can be null, so the pointer is tested before the name. The result is
// null when nothing matches, and callers assert on that before use.
const texture *Named(const model *m, const char *name) {
  for (int i = 0; i < m->numtextures; i++)
    if (m->textures[i] && !std::strcmp(m->textures[i]->name, name)) return m->textures[i];
  return nullptr;
}

TEST_F(BrushModel, TexturesAnimateAndSurfacesGetTheirFlags) {
  model *m = Load("maps/t.bsp", RoomFile());
  const texture *w0 = Named(m, "+0w"), *w1 = Named(m, "+1w"), *wa = Named(m, "+aw"), *x0 = Named(m, "+0x");
  ASSERT_TRUE(w0 && w1 && wa && x0);
  // Each frame lasts 2 units of time. Two frames give a total of 4, with +0w shown from 0 up to 2
  // and +1w from 2 up to 4, after which the chain loops.
  EXPECT_EQ(w0->anim_total, 4);
  EXPECT_EQ(w0->anim_min, 0);
  EXPECT_EQ(w0->anim_max, 2);
  EXPECT_EQ(w1->anim_min, 2);
  EXPECT_EQ(w1->anim_max, 4);
  EXPECT_EQ(w0->anim_next, w1);
  EXPECT_EQ(w1->anim_next, w0);
  // Both numbered frames lead to the first lettered one, and the lettered chain leads back to
  // frame 0, so a wall can switch either way from any frame.
  EXPECT_EQ(w0->alternate_anims, wa);
  EXPECT_EQ(w1->alternate_anims, wa);
  EXPECT_EQ(wa->anim_total, 2);
  EXPECT_EQ(wa->anim_next, wa);
  EXPECT_EQ(wa->alternate_anims, w0);
  EXPECT_EQ(x0->anim_total, 2);  // a lone frame animates with itself
  EXPECT_EQ(x0->anim_next, x0);
  EXPECT_EQ(x0->alternate_anims, nullptr);

  // Pixels are copied behind the record with every level's offset.
  const texture *fl = Named(m, "floor");
  ASSERT_NE(fl, nullptr);
  // Builds the texture again from the same definition as in the room text. Its pixels are compared
  // from byte 40 on, past the header.
  std::vector<uint8_t> want = mapc::make_miptex(mapc::texture_def{"floor", "noise", {1, 0}, 64, 64});
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(fl) + fl->offsets[0], want.data() + 40, 64 * 64));
  // Three levels lie between the two offsets: 4096 + 1024 + 256 = 5376 bytes.
  EXPECT_EQ(fl->offsets[3] - fl->offsets[0], 64 * 64 + 32 * 32 + 16 * 16u);

  // These counts show at the end that the room really had sky and liquid faces. Without them the
  // branches below could go unvisited and the test still pass.
  int sky = 0, turb = 0;
  for (int i = 0; i < m->numsurfaces; i++) {
    const bspsurface &s = m->surfaces[i];
    int mins[2], extents[2];
    // The expected extents come from the compiler's own calculation, not from the loader being
    // tested.
    mapc::face_extents(Room(), i, mins, extents);
    const char *name = s.texinfo->texture->name;
    if (name[0] == '*') {
      turb++;
      // The plane side bit depends on the face and not on the texture, so it is masked out here
      // and checked for each face after the branches.
      EXPECT_EQ(s.flags & ~SURF_PLANEBACK, SURF_TURB_FLAGS);
      // Liquid faces get a fixed range from -8192 to 8192 in place of one worked out from their
      // vertices.
      EXPECT_EQ(s.texturemins[0], -8192);
      EXPECT_EQ(s.extents[1], 16384);
    } else {
      // Sky faces only add a flag check. They still go on to the extents checks, as ordinary faces
      // do.
      if (!std::strncmp(name, "sky", 3)) {
        sky++;
        EXPECT_EQ(s.flags & ~SURF_PLANEBACK, SURF_SKY_FLAGS);
      }
      EXPECT_EQ(s.texturemins[0], mins[0]);
      EXPECT_EQ(s.extents[0], extents[0]);
      EXPECT_EQ(s.extents[1], extents[1]);
    }
    EXPECT_EQ((s.flags & SURF_PLANEBACK) != 0, Room().faces[i].side != 0);
  }
  EXPECT_GT(sky, 0);
  EXPECT_GT(turb, 0);
}

TEST_F(BrushModel, MipAdjustFollowsTheMappingScale) {
  // Shorter mapping vectors stretch the texture over more of the wall, and the adjust value rises
  // in steps as they shrink. From length 1 upward it stays at 1.
  const struct {
    float length;
    float adjust;
  } cases[] = {{0.3f, 4}, {0.48f, 3}, {0.9f, 2}, {1.0f, 1}, {2.0f, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    mapc::bsp_data b = Room();
    for (auto &f : b.faces) f.lightofs = -1;  // the light blocks change size
    // Only the first three components of each vector are scaled, since those set its length.
    for (auto &t : b.texmappings)
      for (auto &v : t.vecs)
        for (int k = 0; k < 3; k++) v[k] *= c.length;
    model *m = Load("maps/t.bsp", mapc::write_bsp(b, mapc::bsp_form::v29));
    EXPECT_EQ(m->texinfo[0].mipadjust, c.adjust);
    // The test framework runs these once per test, so the loop calls them itself to load the same
    // name into a clean table. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(BrushModel, VisibilityRowsExpandInsideTheirRowAndLump) {
  model *m = Load("maps/t.bsp", RoomFile());
  ASSERT_NE(m->visdata, nullptr);
  const auto &b = Room();
  // One bit per leaf, rounded up to whole bytes: 10 leaves need (10 + 7) / 8 = 2 bytes.
  int row = (m->numleafs + 7) / 8;
  // Starts at 1 because leaf 0 has no row of its own and is checked separately below.
  for (int leaf = 1; leaf <= m->numleafs; leaf++) {
    std::vector<uint8_t> want = mapc::leaf_visibility(b, leaf);
    const uint8_t *got = Mod_LeafVisibility(&m->leafs[leaf], m);
    EXPECT_EQ(std::vector<uint8_t>(got, got + row), std::vector<uint8_t>(want.begin(), want.begin() + row))
        << leaf;
  }
  // Leaf 0 sees everything, so the first byte has all eight bits set.
  const uint8_t *all = Mod_LeafVisibility(m->leafs, m);
  EXPECT_EQ(all[0], 0xff);

  // A run longer than the row, and a row cut off by the lump's end.
  m->leafs[1].compressed_vis = m->visdata + m->visdatasize - 2;
  // In the packed form a zero byte is followed by a count of zero bytes. This pair asks for 255 of
  // them, and expansion must end at the row's length.
  m->visdata[m->visdatasize - 2] = 0;
  m->visdata[m->visdatasize - 1] = 255;
  const uint8_t *run = Mod_LeafVisibility(&m->leafs[1], m);
  EXPECT_EQ(std::vector<uint8_t>(run, run + row), std::vector<uint8_t>(row, 0));
  // A nonzero byte is copied as it is. Here it is the last byte of the lump, so the rest of the
  // row has to be filled with zeros and not read from beyond the data.
  m->visdata[m->visdatasize - 1] = 0x81;
  m->leafs[1].compressed_vis = m->visdata + m->visdatasize - 1;
  const uint8_t *cut = Mod_LeafVisibility(&m->leafs[1], m);
  EXPECT_EQ(cut[0], 0x81);
  EXPECT_EQ(std::vector<uint8_t>(cut + 1, cut + row), std::vector<uint8_t>(row - 1, 0));
}

TEST_F(BrushModel, McacheListsEveryRecord) {
  Load("maps/t.bsp", RoomFile());
  Mod_FindName("progs/old.mdl");
  // After the reset only the map is asked for again, which also brings back its submodel. The old
  // model stays unreferenced and is listed with (!R), while the new one, named but never loaded,
  // gets (!P).
  Mod_ResetAll();
  Mod_LoadByName("maps/t.bsp", 1);
  Mod_FindName("progs/new.mdl");
  Con_PlainMessage("\n");  // the capture starts at a line start
  ConsoleCapture capture;
  Cmd_RunLine("mcache", CmdOrigin_Local);
  // The text for a null pointer differs between C libraries, so it is formatted here and not
  // spelled out.
  std::string nil = Str_Format("%8p", static_cast<void *>(nullptr));
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Cached models:", nil + " : maps/t.bsp", nil + " : *1",
                                                       nil + " : progs/old.mdl (!R)", nil + " : progs/new.mdl (!P)",
                                                       "4 models"}));
}

TEST_F(BrushModel, TableReusesUnreferencedRecordsWhenFull) {
  model *world = Load("maps/t.bsp", RoomFile());
  Mod_ResetAll();
  EXPECT_EQ(world->loadstate, MODSTATE_UNREFERENCED);
  EXPECT_EQ(Mod_FindName("*1")->loadstate, MODSTATE_UNREFERENCED);
  // The record is found by name and filled again in place, so the pointer from the first load
  // remains valid.
  EXPECT_EQ(Mod_LoadByName("maps/t.bsp", 1), world);  // loaded again
  EXPECT_EQ(world->loadstate, MODSTATE_LOADED);
  // The last argument decides what a missing file does: 0 returns null, 1 stops with a fatal
  // error.
  EXPECT_EQ(Mod_LoadByName("maps/none.bsp", 0), nullptr);
  EXPECT_FATAL(Mod_LoadByName("maps/none.bsp", 1), "Mod_LoadModel: maps/none.bsp not found");
  EXPECT_FATAL(Mod_FindName(""), "Mod_FindName: NULL name");

  // Fill the table; the records so far are still referenced.
  while (mod_numknown < MAX_MOD_KNOWN) Mod_FindName(("progs/m" + std::to_string(mod_numknown) + ".mdl").c_str());
  // With every record in use and none unreferenced, a new name has nowhere to go.
  EXPECT_FATAL(Mod_FindName("progs/extra.mdl"), "mod_numknown == MAX_MOD_KNOWN");
  // The last unreferenced non-alias record is the one reused.
  mod_known[10].loadstate = MODSTATE_UNREFERENCED;
  mod_known[20].loadstate = MODSTATE_UNREFERENCED;
  mod_known[30].loadstate = MODSTATE_UNREFERENCED;
  // Records 10, 20 and 30 are now unreferenced, but 30 is an alias model and is passed over, which
  // leaves 20 as the last candidate.
  mod_known[30].kind = MODEL_ALIAS;
  model *reused = Mod_FindName("progs/extra.mdl");
  EXPECT_EQ(reused, &mod_known[20]);
  // The reused record starts over as one still to be loaded, and the table does not grow.
  EXPECT_EQ(reused->loadstate, MODSTATE_NEEDLOAD);
  EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
}

// Builds a room file, lets edit change it, and expects the load to stop
// with message.
struct bad_case {
  const char *what;
  // Changes the map data before it is written. Either edit may be null, and the loop then skips
  // it.
  std::function<void(mapc::bsp_data &)> edit_data;
  // Changes the finished bytes, for faults in the header or the lump directory that map data
  // cannot express.
  std::function<void(std::vector<uint8_t> &)> edit_file;
  std::string message;
};

std::vector<uint8_t> TextureLump(const std::vector<mapc::texture_def> &defs) {
  std::vector<std::vector<uint8_t>> textures;
  for (const auto &d : defs) textures.push_back(mapc::make_miptex(d));
  return mapc::make_texture_lump(textures);
}

// The first face with a light block.
int LitFace(const mapc::bsp_data &b) {
  // A negative light offset means the face has no light. Callers use the result directly as an
  // index, so the room must keep at least one lit face.
  for (size_t i = 0; i < b.faces.size(); i++)
    if (b.faces[i].lightofs >= 0) return static_cast<int>(i);
  return -1;
}

TEST_F(BrushModel, MalformedFilesStopWithAClearMessage) {
  // The inner function captures the number by value because it runs long after the outer call has
  // returned. The version fills the first four bytes of the file.
  auto set_version = [](int32_t v) { return [v](std::vector<uint8_t> &f) { std::memcpy(f.data(), &v, 4); }; };
  const bad_case cases[] = {
      {"version 30", nullptr, set_version(30), "Mod_LoadBrushModel: maps/t.bsp has wrong version number (30 should be 29)"},
      {"short header", nullptr, [](std::vector<uint8_t> &f) { f.resize(100); },
       "Mod_LoadBrushModel: maps/t.bsp is truncated"},
      {"funny vertex lump", nullptr, [](std::vector<uint8_t> &f) { Lump(f, LUMP_VERTEXES).length = 13; },
       "MOD_LoadBmodel: funny lump size in maps/t.bsp"},
      {"lump past the end", nullptr,
       [](std::vector<uint8_t> &f) { Lump(f, LUMP_VERTEXES).offset = static_cast<int32_t>(f.size()) - 4; },
       "Mod_LoadBrushModel: maps/t.bsp has a bad lump 3"},
      {"negative lump", nullptr, [](std::vector<uint8_t> &f) { Lump(f, LUMP_LEAVES).length = -28; },
       "Mod_LoadBrushModel: maps/t.bsp has a bad lump 10"},
      {"17 wide texture", [](mapc::bsp_data &b) { b.textures = TextureLump({{"odd", "solid", {1, 2}, 17, 16}}); },
       nullptr, "Texture odd is not 16 aligned"},
      {"missing frame",
       [](mapc::bsp_data &b) {
         // Frames 0 and 2 exist without frame 1, so the chain has a gap.
         b.textures = TextureLump({{"+0lava", "solid", {1, 2}, 16, 16}, {"+2lava", "solid", {1, 2}, 16, 16}});
       },
       nullptr, "Missing frame 1 of +0lava"},
      {"bad frame letter", [](mapc::bsp_data &b) { b.textures = TextureLump({{"+klava", "solid", {1, 2}, 16, 16}}); },
       nullptr, "Bad animating texture +klava"},
      {"texture past its lump",
       [](mapc::bsp_data &b) {
         b.textures = TextureLump({{"big", "solid", {1, 2}, 16, 16}});
         // Dropping a single byte leaves the header whole and the last level one pixel short.
         b.textures.resize(b.textures.size() - 1);
       },
       nullptr, "Mod_ReadTextures: maps/t.bsp has a bad texture 0"},
      {"miptex out of range", [](mapc::bsp_data &b) { b.texmappings[0].miptex = -2; }, nullptr,
       "miptex >= loadmodel->numtextures"},
      {"edge vertex", [](mapc::bsp_data &b) { b.edges[0].v[1] = static_cast<uint32_t>(b.vertexes.size()); }, nullptr,
       "MOD_LoadEdges: maps/t.bsp has a bad edge 0"},
      {"surface edge", [](mapc::bsp_data &b) { b.surfedges[3] = -static_cast<int32_t>(b.edges.size()); }, nullptr,
       "MOD_LoadSurfedges: maps/t.bsp has a bad surface edge 3"},
      {"face plane", [](mapc::bsp_data &b) { b.faces[1].planenum = static_cast<int32_t>(b.planes.size()); }, nullptr,
       "Mod_ReadFaces: maps/t.bsp has a bad face 1"},
      {"face edges", [](mapc::bsp_data &b) { b.faces[2].numedges = static_cast<int32_t>(b.surfedges.size()); },
       nullptr, "Mod_ReadFaces: maps/t.bsp has a bad face 2"},
      {"face light", [](mapc::bsp_data &b) { b.faces[LitFace(b)].lightofs = static_cast<int32_t>(b.lighting.size()) - 1; },
       nullptr, Str_Format("Mod_ReadFaces: maps/t.bsp has a bad face %d", LitFace(Room()))},
      {"wide face",
       [](mapc::bsp_data &b) {
         for (auto &t : b.texmappings)
           if (!(t.flags & TEXMAP_SPECIAL))
             for (auto &v : t.vecs)
               for (int k = 0; k < 3; k++) v[k] *= 40;
         // Without light offsets the enlarged faces cannot fail the light range check first, so
         // the load gets as far as the extents check.
         for (auto &f : b.faces) f.lightofs = -1;
       },
       nullptr, "Bad surface extents"},
      {"mark surface", [](mapc::bsp_data &b) { b.marksurfaces[0] = static_cast<uint32_t>(b.faces.size()); }, nullptr,
       "Mod_ParseMarksurfaces: bad surface number"},
      {"leaf vis offset",
       [](mapc::bsp_data &b) { b.leaves[1].visofs = static_cast<int32_t>(b.visibility.size()); }, nullptr,
       "Mod_LoadLeafs: maps/t.bsp has a bad leaf 1"},
      {"leaf marks", [](mapc::bsp_data &b) { b.leaves[2].nummarksurfaces = 60000; }, nullptr,
       "Mod_LoadLeafs: maps/t.bsp has a bad leaf 2"},
      {"leaf contents", [](mapc::bsp_data &b) { b.leaves[1].contents = 0; }, nullptr,
       "Mod_LoadLeafs: maps/t.bsp has a bad leaf 1"},
      {"node plane", [](mapc::bsp_data &b) { b.nodes[0].planenum = -1; }, nullptr,
       "Mod_LoadNodes: maps/t.bsp has a bad node 0"},
      {"node cycle", [](mapc::bsp_data &b) { b.nodes[1].children[1] = 0; }, nullptr,
       "Mod_LoadNodes: maps/t.bsp has a cycle in its nodes"},
      {"clip node cycle", [](mapc::bsp_data &b) { b.clipnodes[2].children[0] = 2; }, nullptr,
       "Mod_LoadClipnodes: maps/t.bsp has a cycle in its clip nodes"},
      {"submodel head", [](mapc::bsp_data &b) { b.submodels[1].headnode[0] = static_cast<int32_t>(b.nodes.size()); },
       nullptr, "Mod_ReadSubmodels: maps/t.bsp has a bad submodel 1"},
      {"submodel visleafs", [](mapc::bsp_data &b) { b.submodels[0].visleafs = static_cast<int32_t>(b.leaves.size()); },
       nullptr, "Mod_ReadSubmodels: maps/t.bsp has a bad submodel 0"},
      {"no submodels", [](mapc::bsp_data &b) { b.submodels.clear(); }, nullptr,
       "Mod_LoadBrushModel: maps/t.bsp has no submodels"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps one fault from reaching the next case or the shared room.
    mapc::bsp_data b = Room();
    if (c.edit_data) c.edit_data(b);
    std::vector<uint8_t> file = mapc::write_bsp(b, mapc::bsp_form::v29);
    if (c.edit_file) c.edit_file(file);
    WriteGame("maps/t.bsp", file);
    EXPECT_FATAL(Mod_LoadByName("maps/t.bsp", 1), c.message);
    // A stopped load may leave a half-filled record, so each case begins with a fresh fixture.
    TearDown();
    SetUp();
  }
}

TEST_F(BrushModel, TheServersMapKeepsItsClipBox) {
  // The name must be set before the load, because the loader checks it to decide whether to fill
  // in the clip box.
  std::strcpy(sv.modelname, "maps/t.bsp");
  model *m = Load("maps/t.bsp", RoomFile());
  // The server state is global, so the name is cleared straight after the load to keep it from
  // affecting later tests.
  sv.modelname[0] = 0;
  const vec_xyz zero = {0, 0, 0};
  EXPECT_TRUE(Vec3_Equal(m->clip_mins, zero) && Vec3_Equal(m->clip_maxs, zero));
  model *door = Mod_FindName("*1");
  // Submodels get their clip box even on the server's map. Only the world's is left at zero.
  EXPECT_TRUE(Vec3_Equal(door->clip_mins, door->mins) && Vec3_Equal(door->clip_maxs, door->maxs));
  // The record is zeroed, so it has no nodes to walk, and the lookup must stop with the model's
  // name in the message.
  model none{};
  std::strcpy(none.name, "progs/none.mdl");
  EXPECT_FATAL(Mod_PointInLeaf(zero, &none), "Mod_PointInLeaf: bad model: progs/none.mdl");
}

TEST_F(BrushModel, RecoverableErrorsLeaveTheRecordUnloaded) {
  // Too many leaves for the 16-bit form.
  std::vector<uint8_t> many = RoomFile();
  // The lump is moved to the old end of the file, and the space is added afterwards. The entry has
  // to be set first, as the resize would leave its reference dangling. The count of 32768 is one
  // more than a signed 16-bit number can hold.
  Lump(many, LUMP_LEAVES) = {static_cast<int32_t>(many.size()), 32768 * 28};
  many.resize(many.size() + 32768 * 28);
  WriteGame("maps/t.bsp", many);
  EXPECT_HOST_ERROR(Mod_LoadByName("maps/t.bsp", 1));

  mapc::bsp_data b = Room();
  // The plane count is one past the last valid index, the smallest value that is out of range.
  b.clipnodes[0].planenum = static_cast<int32_t>(b.planes.size());
  WriteGame("maps/t.bsp", mapc::write_bsp(b, mapc::bsp_form::bsp2));
  EXPECT_HOST_ERROR(Mod_LoadByName("maps/t.bsp", 1));
  // The failed load leaves the record in the table still marked as needing a load, so asking for
  // the same name tries the file again.
  EXPECT_EQ(Mod_FindName("maps/t.bsp")->loadstate, MODSTATE_NEEDLOAD);
  // The fixed file loads on the next try.
  model *m = Load("maps/t.bsp", RoomFile(mapc::bsp_form::bsp2));
  EXPECT_EQ(m->loadstate, MODSTATE_LOADED);
}

}  // namespace

namespace {

std::string ReadText(const std::string &path) {
  // Binary mode keeps line ends as they are in the file. If the file cannot be opened the result
  // is an empty string and no error is raised here.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BrushModel, TheGamesStartMapLoadsInEveryForm) {
  // The map is compiled once and the same data is written in each form, so a difference in the
  // results comes from writing or loading.
  mapc::bsp_data b = mapc::compile_map(mapc::parse_map(ReadText(TOOL_DATA_DIR "/maps/start.map"), "start.map"));
  for (auto form : {mapc::bsp_form::v29, mapc::bsp_form::v28, mapc::bsp_form::f2psb, mapc::bsp_form::bsp2}) {
    // The version number in the name gives each form its own file and its own record in the model
    // table.
    std::string name = "maps/start" + std::to_string(mapc::form_version(form)) + ".bsp";
    model *m = Load(name, mapc::write_bsp(b, form));
    EXPECT_EQ(m->numsubmodels, static_cast<int>(b.submodels.size()));
    EXPECT_EQ(m->numsurfaces, static_cast<int>(b.faces.size()));
  }
}

}  // namespace
