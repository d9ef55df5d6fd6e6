// Temporary entities: the effects of each kind, the beam slots and their
// segments, and what a malformed record does.
#include <cmath>

#include "client/tent.h"
#include "core/random.h"
#include "render_fx/fx_env.h"

namespace {

// Builds the record directly, without going through a network message. The entity number matters
// as much as the points, since a beam slot is looked up by it.
tempentity_record Beam(int entity, const float *start, const float *end, int kind = TE_BOLT1) {
  tempentity_record te{};
  te.kind = kind;
  te.entity = entity;
  for (int i = 0; i < 3; i++) te.origin[i] = start[i], te.end[i] = end[i];
  return te;
}

class TentTest : public FxTest {
 protected:
  // The base set-up comes first because it creates the kv1 directory the models are written to.
  // Models are loaded when a beam is parsed, so the files must exist before a test sends one.
  void SetUp() override {
    FxTest::SetUp();
    for (const char *m : {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl", "progs/beam.mdl"})
      WriteBeamModel(m);
  }
  // The beams' segments of this frame.
  std::vector<client_entity *> Segments() {
    // Building appends to the visible list, so the count is cleared first to leave nothing but
    // beam segments in the result.
    cl_visiblecount = 0;
    CL_BuildBeamEntities();
    return std::vector<client_entity *>(cl_visible, cl_visible + cl_visiblecount);
  }
};

// The count is the length divided by 30, rounded up: 31 units need 2 segments and a zero length
// needs none. Angles stay within 0 to 360, so a beam straight down has pitch 270, and (10, 0, -10)
// has 315 instead of -45.
TEST_F(TentTest, BeamSegmentsFollowTheLength) {
  const struct {
    float end[3];
    size_t segments;
    float pitch, yaw;
  } cases[] = {
      {{0, 0, 0}, 0, 0, 0},     {{1, 0, 0}, 1, 0, 0},       {{31, 0, 0}, 2, 0, 0},
      {{0, 0, -90}, 3, 270, 0}, {{0, 0, 60}, 2, 90, 0},     {{0, -31, 0}, 2, 0, 270},
      {{-10, 10, 0}, 1, 0, 135}, {{10, 0, -10}, 1, 315, 0},
  };
  const float start[3] = {0, 0, 0};
  for (const auto &c : cases) {
    // Clears the previous case's beam, so the segments counted come from this case alone.
    CL_ResetTempEntities();
    CL_ParseTEnt(Beam(5, start, c.end));
    auto segs = Segments();
    ASSERT_EQ(c.segments, segs.size()) << c.end[0] << " " << c.end[1] << " " << c.end[2];
    for (size_t i = 0; i < segs.size(); i++) {
      EXPECT_EQ(c.pitch, segs[i]->angles[0]);
      EXPECT_EQ(c.yaw, segs[i]->angles[1]);
      EXPECT_EQ(vid.colormap, segs[i]->colormap);
      EXPECT_STREQ("progs/bolt.mdl", segs[i]->model->name);
      // The zero-length case has no segments and never enters this loop, so the division below
      // cannot meet a zero length.
      float len = std::sqrt(c.end[0] * c.end[0] + c.end[1] * c.end[1] + c.end[2] * c.end[2]);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(c.end[k] / len * 30 * i, segs[i]->origin[k], 1e-3);
    }
  }
}

// A second beam from the same entity replaces the first, even with another model. Once all 32
// slots hold live beams, one from a new entity is dropped with a console message and the others
// stay.
TEST_F(TentTest, BeamSlotsAreReusedByEntityAndOverflowIsDropped) {
  const float start[3] = {0, 0, 0}, end[3] = {20, 0, 0}, end2[3] = {0, 20, 0};
  CL_ParseTEnt(Beam(7, start, end));
  CL_ParseTEnt(Beam(7, start, end2, TE_BEAMFX));  // the same slot, replaced
  auto segs = Segments();
  ASSERT_EQ(1u, segs.size());
  EXPECT_STREQ("progs/beam.mdl", segs[0]->model->name);
  EXPECT_EQ(90, segs[0]->angles[1]);

  // Entities 100 to 130 add 31 beams to entity 7's one, making 32. At 20 units each beam is a
  // single segment, so the segment count is also the number of slots in use.
  for (int e = 100; e < 131; e++) CL_ParseTEnt(Beam(e, start, end));
  EXPECT_EQ(32u, Segments().size());
  Cvar_Assign("developer", "65536");
  ConsoleCapture out;
  CL_ParseTEnt(Beam(200, start, end));
  EXPECT_NE(std::string::npos, out.Text().find("beam list overflow!"));
  EXPECT_EQ(32u, Segments().size());

  // An expired slot is free again; a beam of the view entity starts at it.
  cl.time += 0.3;
  cl_entities[1].origin[0] = 50;
  cl_entities[1].origin[2] = 8;
  // Entity 1 is the view entity, so the start in the record gives way to its origin (50, 0, 8).
  // From there to (20, 0, 0) is about 31 units, hence 2 segments, and the direction is backwards
  // along x, hence yaw 180.
  CL_ParseTEnt(Beam(1, start, end));
  segs = Segments();
  ASSERT_EQ(2u, segs.size());
  EXPECT_EQ(50, segs[0]->origin[0]);
  EXPECT_EQ(8, segs[0]->origin[2]);
  EXPECT_EQ(180, segs[0]->angles[1]);
}

// Four beams of 100 segments ask for 400, and building must stop at CL_MAX_TRANSIENTS without
// writing past it.
TEST_F(TentTest, SegmentsStopAtTheTemporaryEntityLimit) {
  const float start[3] = {0, 0, 0}, end[3] = {0, 0, 3000};  // 100 segments each
  for (int e = 1; e <= 4; e++) CL_ParseTEnt(Beam(e + 10, start, end));
  EXPECT_EQ(size_t(CL_MAX_TRANSIENTS), Segments().size());
  // The roll is seeded by the client time: the same frame builds the same.
  float roll = cl_visible[17]->angles[2];
  // The first roll was copied by value because this call builds the segments anew. The clock has
  // not moved between the two calls, so the rolls must agree.
  EXPECT_EQ(roll, Segments()[17]->angles[2]);
}

TEST_F(TentTest, MissingBeamModelDropsTheConnection) {
  // Removing the file after set-up works because the model is not loaded until the beam is parsed,
  // and set-up has reset the model cache, so no earlier test's copy can stand in.
  std::filesystem::remove(Path("kv1/progs/bolt2.mdl"));
  const float start[3] = {0, 0, 0}, end[3] = {10, 0, 0};
  ConsoleCapture out;
  EXPECT_HOST_ERROR(CL_ParseTEnt(Beam(3, start, end, TE_BOLT2)));
  // The failed record must not leave a live beam behind for the next frame to build.
  EXPECT_TRUE(Segments().empty());
}

TEST_F(TentTest, ExplosionsLightAndScatter) {
  tempentity_record te{};
  te.kind = TE_EXPLOSION;
  te.origin[0] = 100;
  CL_ParseTEnt(te);
  EXPECT_EQ(1024, R_ActiveParticleCount());
  const dyn_light *light = nullptr;
  // The light's slot is not fixed, so it is found by its radius. Its die of 1.5 is half a second
  // past the clock's 1.
  for (const auto &l : cl_dynlights)
    if (l.radius == 350) light = &l;
  ASSERT_NE(nullptr, light);
  EXPECT_FLOAT_EQ(1.5f, light->die);
  EXPECT_EQ(300, light->decay);
  EXPECT_EQ(100, light->origin[0]);

  // A colour count of 0 from the network counts as 1; colours stay bytes.
  R_ResetParticles();
  te.kind = TE_EXPLOSION2;
  te.colorstart = 250;
  te.colorlength = 0;
  CL_ParseTEnt(te);
  ASSERT_EQ(512, R_ActiveParticleCount());
  for (particle *p = R_ActiveParticles(); p; p = p->next) ASSERT_EQ(250, p->color);
  R_ResetParticles();
  // Ten colours from 250 would run up to 259, so this range checks that the result is kept within
  // a byte.
  R_ColorExplosionParticles(te.origin, 250, 10);
  for (particle *p = R_ActiveParticles(); p; p = p->next) ASSERT_TRUE(p->color >= 0 && p->color < 256);

  const struct {
    int kind, particles;
  } kinds[] = {{TE_GUNSHOTHIT, 20},  {TE_SPIKEHIT, 10},     {TE_SUPERSPIKEHIT, 20}, {TE_WIZARDHIT, 30},
               {TE_KNIGHTHIT, 20},   {TE_BLOBEXPLOSION, 1024}, {TE_LAVASPLASHFX, 1024}, {TE_TELEPORTFX, 896},
               {TE_EXPLOSION3, 1024}, {TE_KIND17, 0}};
  // The pool is emptied before each kind so that the count belongs to that effect alone. Kind 17
  // is accepted but spawns nothing.
  for (const auto &k : kinds) {
    R_ResetParticles();
    te.kind = k.kind;
    CL_ParseTEnt(te);
    EXPECT_EQ(k.particles, R_ActiveParticleCount()) << k.kind;
  }
}

TEST_F(TentTest, RecordsParseFromTheMessage) {
  // kind 17 carries one point (6 bytes); the record after it still parses.
  TestMessage m;
  m.Byte(svc_temp_entity).Byte(TE_KIND17).Coord(1).Coord(2).Coord(3);
  m.Byte(svc_temp_entity).Byte(TE_GUNSHOTHIT).Coord(64).Coord(0).Coord(0);
  // Each record is a command byte, a kind byte and three coordinates of 2 bytes. If kind 17 left
  // its 6 bytes unread, the gunshot after it would be read from the wrong place and its 20
  // particles would not appear.
  EXPECT_EQ(2 + 6 + 2 + 6, m.buf.used);
  Parse(m);
  EXPECT_EQ(20, R_ActiveParticleCount());
  EXPECT_EQ(ca_online, cls.state);

  TestMessage bad;
  // Type 14 has no handler, so parsing must end in a host error that names the number.
  bad.Byte(svc_temp_entity).Byte(14).Coord(0).Coord(0).Coord(0);
  ConsoleCapture out;
  EXPECT_HOST_ERROR(Parse(bad));
  EXPECT_NE(std::string::npos, out.Text().find("CL_ParseTEnt: bad type 14"));
}

}  // namespace
