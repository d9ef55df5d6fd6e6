// Alias models, sprites and particles drawn into a box room: light rows,
// culling and counts, the near plane and tall triangles inside the view,
// the depth test, sprite transparency and frame groups, and the particle
// square.
#include <cmath>

#include "core/console.h"
#include "render_env.h"
#include "render_sw/particles.h"
#include "sim/model_alias.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"

namespace {

using render_test::RenderTest;

// An unlit room (light sampling answers 255): x 64..512, y 64..256, z
// 64..192; walls class 1.
const char *const kRoom = R"(cell 64 64
material # solid wall
texture wall solid 5 5
layer
#########
#########
#########
#########
#########
end
layer 2
#########
#.......#
#.......#
#.......#
#########
end
layer
#########
#########
#########
#########
#########
end
)";

// A card in the model's y-z plane, size 2h, both windings, every vertex
// with light normal `normal`, skin of texel `texel`.
modelgen::alias_model Card(float h, int normal, uint8_t texel = 0, int frames = 1) {
  modelgen::alias_model m;
  m.header.scale[0] = m.header.scale[1] = m.header.scale[2] = 2 * h / 255;
  m.header.scale_origin[0] = 0;
  m.header.scale_origin[1] = m.header.scale_origin[2] = -h;
  m.header.skinwidth = 8;
  m.header.skinheight = 8;
  m.header.size = 11;  // one unit after the loader's scaling
  modelgen::alias_skin skin;
  skin.images.push_back(std::vector<uint8_t>(64, texel));
  m.skins.push_back(skin);
  for (int i = 0; i < 4; i++) m.texcoords.push_back({0, (i & 1) * 7, (i >> 1) * 7});
  m.triangles = {{1, {0, 1, 3}}, {1, {0, 3, 2}}, {1, {0, 3, 1}}, {1, {0, 2, 3}}};
  for (int f = 0; f < frames; f++) {
    modelgen::alias_frame frame;
    modelgen::alias_pose pose;
    pose.name = "f" + std::to_string(f);
    for (int i = 0; i < 4; i++)
      pose.vertices.push_back({{0, static_cast<uint8_t>((i & 1) * 255), static_cast<uint8_t>((i >> 1) * 255)},
                               static_cast<uint8_t>(normal)});
    frame.poses.push_back(pose);
    m.frames.push_back(frame);
  }
  modelgen::finish_alias(m);
  return m;
}

class EntityFxTest : public RenderTest {
 protected:
  std::vector<client_entity> ents;
  const float eye[3] = {100, 160, 128};
  void SetUp() override {
    RenderTest::SetUp();
    auto bsp = mapc::compile_map(mapc::parse_map(kRoom, "room"));
    bsp.lighting.clear();
    for (auto &f : bsp.faces) f.lightofs = -1;
    LoadCompiled(bsp);
    static client_entity world_entity;
    world_entity = client_entity{};
    world_entity.model = cl.worldmodel;
    cl_entities = &world_entity;
    cl_entitymax = 1;
    cl.viewentity = 0;
    ents.reserve(16);
    const float angles[3] = {0, 0, 0};
    SetView(0, 0, 320, 200, eye, angles);
  }
  void TearDown() override {
    cl_entities = nullptr;
    RenderTest::TearDown();
  }
  model *LoadModel(const std::string &name, const modelgen::alias_model &m) {
    return Load(name, modelgen::write_mdl(m));
  }
  client_entity &Place(model *m, float x, float y, float z, float yaw = 0) {
    ents.push_back(client_entity{});
    client_entity &e = ents.back();
    e.model = m;
    e.origin[0] = x, e.origin[1] = y, e.origin[2] = z;
    e.angles[1] = yaw;
    e.colormap = colormap.data();
    cl_visible[cl_visiblecount++] = &e;
    return e;
  }
  // Pixels of the view that differ from a render of the room alone.
  int Changed(const std::vector<uint8_t> &before) const {
    int n = 0;
    for (size_t i = 0; i < frame.size(); i++) n += frame[i] != before[i];
    return n;
  }
  std::vector<uint8_t> RoomAlone() {
    int saved = cl_visiblecount;
    cl_visiblecount = 0;
    Render();
    cl_visiblecount = saved;
    return frame;
  }
};

TEST_F(EntityFxTest, LightRowsFromTheNormalAndTheEntityYaw) {
  colormap = render_test::LightColormap();
  vid.colormap = colormap.data();
  const struct {
    float yaw;
    int normal, row;
  } cases[] = {{0, 0, 31}, {0, 161, 31}, {180, 0, 23}, {180, 161, 20}};
  for (const auto &c : cases) {
    model *m = LoadModel("progs/card" + std::to_string(c.normal) + ".mdl", Card(8, c.normal));
    cl_visiblecount = 0;
    ents.clear();
    for (float d : {100.0f, 140.0f}) {  // smooth and, beyond the transition, recursive
      cl_visiblecount = 0;
      ents.clear();
      Cvar_Assign("r_aliastransbase", d > 120 ? "0" : "200");
      Cvar_Assign("r_aliastransadj", d > 120 ? "0" : "100");
      R_SetViewGeometryRect(vid.aspect);
      client_entity &e = Place(m, eye[0] + d, 160, 128, c.yaw);
      e.colormap = colormap.data();
      Render();
      EXPECT_EQ(c.row, Pixel(160, 100)) << c.yaw << " " << c.normal << " at " << d;
    }
  }
  Cvar_Assign("r_aliastransbase", "200");
  Cvar_Assign("r_aliastransadj", "100");
}

TEST_F(EntityFxTest, CullingCountsAndTheDepthTest) {
  model *m = LoadModel("progs/card.mdl", Card(8, 0, 3));
  auto before = RoomAlone();
  Cvar_Assign("r_polymodelstats", "1");
  Cvar_Assign("r_drawviewmodel", "0");
  const struct {
    float x, y;
    int drawn;
  } cases[] = {{200, 160, 1}, {60, 160, 0}, {200, 160 + 400, 0}, {600, 160, 1}};
  for (const auto &c : cases) {
    cl_visiblecount = 0;
    ents.clear();
    Place(m, c.x, c.y, 128);
    ConsoleCapture out;
    Render();
    std::string expect = c.drawn ? "  1 polygon model drawn" : "  0 polygon model drawn";
    EXPECT_NE(std::string::npos, out.Text().find(expect)) << c.x << " " << c.y << "\n" << out.Text();
    if (c.x == 600) EXPECT_EQ(0, Changed(before));  // behind the wall: fully hidden
    else if (c.drawn) {
      EXPECT_EQ(3, Pixel(160, 100));
      EXPECT_NEAR(static_cast<int>(2147483648.0 / 100) >> 16, Depth(160, 100), 1);
    } else {
      EXPECT_EQ(0, Changed(before));
    }
  }
  Cvar_Assign("r_polymodelstats", "0");
  Cvar_Assign("r_drawviewmodel", "1");
  // Drawing entities off leaves the room alone.
  cl_visiblecount = 0;
  ents.clear();
  Place(m, 200, 160, 128);
  Cvar_Assign("r_drawentities", "0");
  Render();
  EXPECT_EQ(0, Changed(before));
  Cvar_Assign("r_drawentities", "1");
}

TEST_F(EntityFxTest, NearPlaneAndTallTrianglesStayInsideTheView) {
  // A box around the eye's near plane, in a smaller view.
  auto box = modelgen::build_alias("skinsize 8 8\nbox b -40 -40 -40 40 40 40 20\nskin\nframe a\n");
  model *m = Load("progs/box.mdl", modelgen::write_mdl(box));
  const float angles[3] = {0, 0, 0};
  SetView(10, 12, 280, 160, eye, angles);
  for (float dx : {3.0f, 20.0f, 45.0f}) {
    for (float dy : {0.0f, 60.0f}) {
      cl_visiblecount = 0;
      ents.clear();
      Place(m, eye[0] + dx, eye[1] + dy, 128);
      Render();
      EXPECT_EQ(0, WrittenOutside(10, 12, 280, 160)) << dx << " " << dy;
    }
  }
  // The weapon: a card just before the eye, taller than the tallest view.
  cl_visiblecount = 0;
  SetVideo(1600, 1200, 8 << 20);
  SetView(0, 0, 1600, 1200, eye, angles);
  cl.viewent = client_entity{};
  cl.viewent.model = LoadModel("progs/weapon.mdl", Card(400, 0, 5));
  cl.viewent.origin[0] = eye[0] + 6;
  cl.viewent.origin[1] = eye[1];
  cl.viewent.origin[2] = eye[2];
  cl.viewent.colormap = colormap.data();
  cl.stats[STAT_HEALTH] = 100;
  Render();
  EXPECT_EQ(0, WrittenOutside(0, 0, 1600, 1200));
  EXPECT_EQ(5, Pixel(800, 0));
  EXPECT_EQ(5, Pixel(800, 1199));
  cl.viewent = client_entity{};
}

// In a dim room the light is near the colour map's last row; across a
// span as wide as the widest view the steps, rounded up, would carry it
// past that row.  Every pixel names a row of the map.
TEST_F(EntityFxTest, LightAlongAWideSpanStaysOnTheColourMap) {
  auto bsp = mapc::compile_map(mapc::parse_map(kRoom, "room"));
  std::fill(bsp.lighting.begin(), bsp.lighting.end(), uint8_t(10));
  LoadCompiled(bsp);
  colormap = render_test::LightColormap();
  vid.colormap = colormap.data();
  SetVideo(1600, 1200, 8 << 20);
  const float angles[3] = {0, 0, 0};
  SetView(0, 0, 1600, 1200, eye, angles);
  // Normals 0 and 161 on the two sides: the light changes along each row.
  modelgen::alias_model card = Card(400, 0);
  for (auto &f : card.frames)
    for (auto &p : f.poses)
      for (size_t i = 0; i < p.vertices.size(); i++) p.vertices[i].lightnormalindex = i & 1 ? 0 : 161;
  model *m = LoadModel("progs/dim.mdl", card);
  cl_visiblecount = 0;
  Place(m, eye[0] + 60, eye[1], eye[2], 180);
  Render();
  EXPECT_GT(20, R_SampleLight(eye));  // the ambient as the frame took it
  EXPECT_EQ(0, WrittenOutside(0, 0, 1600, 1200));
  int lightest = 0;
  for (int y = 0; y < 1200; y += 7)
    for (int x = 0; x < 1600; x++) lightest = std::max(lightest, int(Pixel(x, y)));
  EXPECT_EQ(63, lightest);
}

TEST_F(EntityFxTest, FallbacksAndTheMissingColormap) {
  model *m = LoadModel("progs/three.mdl", Card(8, 0, 7, 3));
  client_entity &e = Place(m, 200, 160, 128);
  e.frame = 99;
  e.skin = 5;
  Cvar_Assign("developer", std::to_string(32 | 65536).c_str());
  ConsoleCapture out;
  Render();
  Cvar_Assign("developer", "0");
  EXPECT_NE(std::string::npos, out.Text().find("No such frame 99 progs/three.mdl")) << out.Text();
  EXPECT_NE(std::string::npos, out.Text().find("R_AliasSetupFrame: no such frame 99"));
  EXPECT_NE(std::string::npos, out.Text().find("R_AliasSetupSkin: no such skin # 5"));
  EXPECT_EQ(7, Pixel(160, 100));
  e.colormap = nullptr;
  EXPECT_FATAL(Render(), "R_AliasDrawModel: !currententity->colormap");
}

// A sprite of the given type: a 16 x 16 frame (texel 40 + frame, a
// transparent border) or a group with intervals 0.1, 0.2, 0.3.
modelgen::sprite_model Sprite(int type, bool group = false) {
  modelgen::sprite_model s;
  s.header.type = type;
  auto image = [](int k) {
    modelgen::sprite_image i;
    i.width = i.height = 16;
    i.origin[0] = -8;
    i.origin[1] = 8;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) i.pixels.push_back(x < 4 ? 255 : static_cast<uint8_t>(40 + k));
    return i;
  };
  if (group) s.frames.push_back({true, {0.1f, 0.2f, 0.3f}, {image(0), image(1), image(2)}});
  else s.frames.push_back({false, {}, {image(0)}});
  modelgen::finish_sprite(s);
  return s;
}

TEST_F(EntityFxTest, SpritesTransparencyGroupsAndOrientation) {
  auto before = RoomAlone();
  auto depth_before = depth;
  model *m = Load("progs/s.spr", modelgen::write_spr(Sprite(2)));
  Place(m, 200, 160, 128);
  Render();
  // Columns of the transparent border keep the wall's pixel and depth.
  int transparent_u = 160 - 6 * 160 / 100, opaque_u = 160 + 2;
  EXPECT_EQ(before[static_cast<size_t>((GUARD + 100) * vid.row_stride + GUARD + transparent_u)],
            Pixel(transparent_u, 100));
  EXPECT_EQ(static_cast<int16_t>(depth_before[static_cast<size_t>(100 * width + transparent_u)]),
            Depth(transparent_u, 100));
  EXPECT_EQ(40, Pixel(opaque_u, 100));
  EXPECT_NEAR(static_cast<int>(2147483648.0 / 100) >> 16, Depth(opaque_u, 100), 1);

  cl_visiblecount = 0;
  ents.clear();
  model *g = Load("progs/g.spr", modelgen::write_spr(Sprite(2, true)));
  Place(g, 200, 160, 128);
  for (auto [time, member] : {std::pair{0.25, 2}, std::pair{0.35, 0}, std::pair{0.05, 0}, std::pair{0.15, 1}}) {
    cl.time = time;
    Render();
    EXPECT_EQ(40 + member, Pixel(opaque_u, 100)) << time;
  }
  cl.time = 0;

  // An oriented sprite seen from behind and an upright one from above.
  cl_visiblecount = 0;
  ents.clear();
  Place(Load("progs/o.spr", modelgen::write_spr(Sprite(3))), 200, 160, 128, 180);
  Render();
  EXPECT_EQ(0, Changed(before));
  cl_visiblecount = 0;
  ents.clear();
  Place(Load("progs/u.spr", modelgen::write_spr(Sprite(0))), 160, 160, 70);
  const float down[3] = {90, 0, 0};
  SetView(0, 0, 320, 200, eye, down);
  auto before_down = RoomAlone();
  Render();
  EXPECT_EQ(0, Changed(before_down));

  // A type the renderer does not know.
  cl_visiblecount = 0;
  ents.clear();
  model *bad = Load("progs/bad.spr", modelgen::write_spr(Sprite(2)));
  static_cast<spriteheader *>(bad->cache.data)->type = 5;
  Place(bad, 200, 160, 128);
  const float ahead[3] = {0, 0, 0};
  SetView(0, 0, 320, 200, eye, ahead);
  EXPECT_FATAL(Render(), "R_DrawSprite: Bad sprite type 5");
}

TEST_F(EntityFxTest, ParticleSquares) {
  SetVideo(320, 152);
  const float angles[3] = {0, 0, 0};
  SetView(0, 0, 320, 152, eye, angles);
  auto before = RoomAlone();
  const struct {
    float depth;
    int size;  // 0: not drawn
  } cases[] = {{64, 4}, {7.9f, 0}, {256, 1}};
  for (const auto &c : cases) {
    R_ResetParticles();
    const float at[3] = {eye[0] + c.depth, eye[1], eye[2]};
    R_EmitParticleEffect(at, angles, 0, 1);
    particle *p = R_ActiveParticles();
    p->color = 77;
    for (int k = 0; k < 3; k++) p->origin[k] = at[k], p->velocity[k] = 0;
    p->die_time = 100;
    cl.oldtime = cl.time;
    Render();
    int count = 0;
    for (int y = 0; y < 152; y++)
      for (int x = 0; x < 320; x++)
        if (Pixel(x, y) == 77) {
          count++;
          EXPECT_GE(x, 160);
          EXPECT_GE(y, 76);
          EXPECT_EQ(static_cast<int>(32768 / c.depth), Depth(x, y));
        }
    EXPECT_EQ(c.size * c.size, count) << c.depth;
  }
  // The override with min above max keeps squares inside the view.
  Cvar_Assign("sw_particle_size_override", "1");
  Cvar_Assign("sw_particle_size_min", "6");
  Cvar_Assign("sw_particle_size_max", "2");
  SetVideo(320, 152);
  SetView(10, 10, 300, 132, eye, angles);
  R_ResetParticles();
  for (int i = 0; i < 200; i++) {
    const float at[3] = {eye[0] + 20 + i % 7, eye[1] + static_cast<float>(i % 40 - 20), eye[2] + static_cast<float>(i / 10 - 10)};
    R_EmitParticleEffect(at, angles, 0, 1);
    R_ActiveParticles()->die_time = 100;
  }
  Render();
  EXPECT_EQ(0, WrittenOutside(10, 10, 300, 132));
  Cvar_Assign("sw_particle_size_override", "0");
  Cvar_Assign("sw_particle_size_min", "1");
  Cvar_Assign("sw_particle_size_max", "8.5");
  (void)before;
}

}  // namespace
