// Temporary entities of the internet client: the particles, light and
// sprite of each kind read from the message, the beams' segments in the
// visible list (the own player's from its predicted origin), the explosion
// sprites' frames and slots, and the malformed records.
#include <cmath>
#include <set>
#include <string>

#include "bvclient/protocol.h"
#include "client/tent.h"
#include "core/random.h"
#include "frame_env.h"
#include "render_sw/particles.h"
#include "support/traps.h"
#include "tools/modelgen/modelgen.h"

namespace {

using bv_test::Bytes;
using bv_test::Packet;

// Whole numbers, so the tests can compare origins exactly after the trip through the message's
// coordinates.
const float kOrigin[3] = {100, -40, 24};

// A negative count leaves the count byte out, for the kinds that have none. A count of 0 is still
// written, which the blood case with no particles needs.
Bytes PointEntity(int kind, int count = -1, const float *at = kOrigin) {
  Packet p;
  p.Byte(kind);
  if (count >= 0) p.Byte(count);
  for (int i = 0; i < 3; i++) p.Coord(at[i]);
  return p.Get();
}

Bytes BeamEntity(int kind, int entity, const float *start, const float *end) {
  Packet p;
  p.Byte(kind).Short(entity);
  for (int i = 0; i < 3; i++) p.Coord(start[i]);
  for (int i = 0; i < 3; i++) p.Coord(end[i]);
  return p.Get();
}

class TempEntities : public bv_test::ClientTest {
 protected:
  // The time of 10 is the base for the expiry times expected below, and player number 3 makes
  // entity 4 the own player. The fixed seed makes the particles' random offsets repeatable. The
  // explosion sprite gets six frames, which at a tenth of a second each sets how long an explosion
  // lasts.
  void SetUp() override {
    ClientTest::SetUp();
    CL_ClearTEnts();
    R_ResetParticles();
    std::memset(cl_dlights, 0, sizeof cl_dlights);
    Sys_SeedRandom(11);
    cl.time = 10;
    cl.playernum = 3;
    Cvar_Assign("developer", "0");
    auto beam = modelgen::build_alias("skinsize 8 8\nbox seg 0 -1 -1 30 1 1 20\nskin\nframe a\n");
    for (const char *m : {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl"})
      WriteGame(m, modelgen::write_mdl(beam));
    std::string sprite = "type 2\n";
    for (int i = 0; i < 6; i++) sprite += "frame 8 8 3 239 234\n";
    WriteGame("progs/s_explod.spr", modelgen::write_spr(modelgen::build_sprite(sprite)));
  }
  void TearDown() override {
    CL_ClearTEnts();  // the slots point at this test's models
    // The tests with cut records leave this flag set, and it must not leak into the next test.
    msg_getbad = 0;
    ClientTest::TearDown();
  }

  // One record after the svc_temp_entity byte; expects it read whole.
  void Parse(const Bytes &record) {
    SetMessage(record);
    CL_ParseTEnt();
    EXPECT_FALSE(msg_getbad);
    EXPECT_EQ(net_message.used, msg_getpos) << "the whole record is read";
  }

  // This frame's beam segments and sprites, from an empty visible list.
  std::vector<render_entity> Update() {
    // CL_UpdateTEnts appends to the list, so without this reset the entities of an earlier call
    // would be returned again.
    cl_numvisedicts = 0;
    CL_UpdateTEnts();
    return std::vector<render_entity>(cl_visedicts, cl_visedicts + cl_numvisedicts);
  }

  // Copies the active list in its order. The copied next pointers still lead into the live list,
  // so read just the values.
  static std::vector<particle> Particles() {
    std::vector<particle> out;
    for (particle *p = R_ActiveParticles(); p; p = p->next) out.push_back(*p);
    return out;
  }
};

// The total sets the spread, not the kind: 20 particles stay at 1, 30 to 60 use 2 and 140 use 3. A
// count byte stands for 20 particles each, so 3 gives 60 and 0 gives none.
TEST_F(TempEntities, SpraysSpreadWiderWithTheCount) {
  const struct {
    int kind, count;  // count byte, -1 none
    size_t particles;
    int color;  // base of the eight colours
    int spread;
  } cases[] = {
      {TE_SPIKEHIT, -1, 10, 0, 1},      {TE_SUPERSPIKEHIT, -1, 20, 0, 1}, {TE_GUNSHOTHIT, 1, 20, 0, 1},
      {TE_GUNSHOTHIT, 3, 60, 0, 2},     {TE_GUNSHOTHIT, 7, 140, 0, 3},    {TE_WIZARDHIT, -1, 30, 16, 2},
      {TE_KNIGHTHIT, -1, 20, 224, 1},   {TE_BLOODFX, 2, 40, 72, 2},       {TE_BLOODFX, 0, 0, 72, 1},
      {TE_BOLTBLOODFX, -1, 50, 224, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " count " << c.count);
    R_ResetParticles();
    Parse(PointEntity(c.kind, c.count));
    auto ps = Particles();
    ASSERT_EQ(c.particles, ps.size());
    std::set<int> offsets;
    for (const particle &p : ps) {
      EXPECT_EQ(PARTICLE_SLOWFALL, p.kind);
      EXPECT_GE(p.color, c.color);
      EXPECT_LE(p.color, c.color + 7);
      // The remaining life in tenths of a second, counted from the client time of 10. It has to be
      // a whole number from 0 to 4; the tolerance absorbs float rounding.
      float life = (p.die_time - 10) * 10;
      EXPECT_NEAR(std::round(life), life, 1e-3);
      EXPECT_GE(life, -1e-3);
      EXPECT_LE(life, 4 + 1e-3);
      for (int j = 0; j < 3; j++) {
        EXPECT_EQ(0, p.velocity[j]);
        float d = p.origin[j] - kOrigin[j];
        // The cast and the division both drop fractions, so multiplying back gives d only for an
        // exact multiple. With spread 2, d = 14 gives step 7 and passes, while d = 5 gives step 2,
        // then 4, and fails.
        int step = static_cast<int>(d) / c.spread;
        EXPECT_EQ(d, static_cast<float>(step * c.spread)) << "a multiple of the spread";
        EXPECT_GE(step, -8);
        EXPECT_LE(step, 7);
        offsets.insert(step);
      }
    }
    // Twenty particles give 60 offsets, enough to expect one at either end of the range. The
    // smaller sprays are left out because they could miss both ends by chance.
    if (c.particles >= 20) {
      EXPECT_TRUE(offsets.count(-8) || offsets.count(7)) << "the spread is used whole";
    }
  }
}

TEST_F(TempEntities, ExplosionsAndSplashes) {
  const struct {
    int kind;
    size_t particles;
    bool light, sprite;
  } cases[] = {
      {TE_EXPLOSION, 1024, true, true},
      {TE_BLOBEXPLOSION, 1024, false, false},
      {TE_LAVASPLASHFX, 1024, false, false},
      {TE_TELEPORTFX, 896, false, false},
  };
  // Lights, particles and sprites are cleared for each case, or the first explosion's light and
  // sprite would show up in the cases that expect none.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    R_ResetParticles();
    CL_ClearTEnts();
    std::memset(cl_dlights, 0, sizeof cl_dlights);
    Parse(PointEntity(c.kind));
    EXPECT_EQ(c.particles, Particles().size());
    // The table was just zeroed, so a new light lands in slot 0, and a radius of 0 there means
    // that none was made.
    const dyn_light &dl = cl_dlights[0];
    if (c.light) {
      EXPECT_EQ(0, dl.key);
      for (int i = 0; i < 3; i++) EXPECT_EQ(kOrigin[i], dl.origin[i]);
      EXPECT_EQ(350, dl.radius);
      EXPECT_FLOAT_EQ(10.5f, dl.die);
      EXPECT_EQ(300, dl.decay);
      const float color[4] = {0.2f, 0.1f, 0.05f, 0.7f};
      for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(color[i], dl.color[i]);
    } else {
      EXPECT_EQ(0, dl.radius);
    }
    auto ents = Update();
    ASSERT_EQ(c.sprite ? 1u : 0u, ents.size());
    if (c.sprite) {
      EXPECT_STREQ("progs/s_explod.spr", ents[0].model->name);
      for (int i = 0; i < 3; i++) EXPECT_EQ(kOrigin[i], ents[0].origin[i]);
    }
  }
}

TEST_F(TempEntities, AnExplosionShowsEachFrameForATenthOfASecond) {
  Parse(PointEntity(TE_EXPLOSION));
  // The frame is the age in tenths, rounded down: 10.32 gives 3. At 10.62 it would be 6, past the
  // last frame, so the explosion is dropped. The final step turns the time back to 10.3, where
  // frame 3 would show if the slot were still in use.
  const struct {
    double time;
    int frame;  // -1: gone
  } steps[] = {{10, 0}, {10.05, 0}, {10.15, 1}, {10.32, 3}, {10.59, 5}, {10.62, -1}, {10.3, -1}};
  for (const auto &s : steps) {
    cl.time = s.time;
    auto ents = Update();
    if (s.frame < 0) {
      EXPECT_TRUE(ents.empty()) << s.time;
      continue;
    }
    ASSERT_EQ(1u, ents.size()) << s.time;
    EXPECT_EQ(s.frame, ents[0].frame) << s.time;
    EXPECT_EQ(vid.colormap, ents[0].colormap);
    for (int i = 0; i < 3; i++) EXPECT_EQ(0, ents[0].angles[i]);
  }
}

TEST_F(TempEntities, TheOldestExplosionMakesRoomForANewOne) {
  // With no start before the client time, slot 0.
  explosion_slot *slots[32];
  // CL_AllocExplosion picks a slot without claiming it, so the explosion parsed next takes that
  // same slot. The starts run from 10 to 10.31, except slot 7, which gets 9.5 and is the oldest.
  for (int i = 0; i < 32; i++) {
    cl.time = i == 7 ? 9.5 : 10 + 0.01 * i;
    slots[i] = CL_AllocExplosion();
    Parse(PointEntity(TE_EXPLOSION));
  }
  EXPECT_EQ(32u, std::set<explosion_slot *>(slots, slots + 32).size());
  cl.time = 9;
  EXPECT_EQ(slots[0], CL_AllocExplosion());
  // Now each start lies in the past, and the earliest, 9.5 in slot 7, is the one given up.
  cl.time = 10.4;
  EXPECT_EQ(slots[7], CL_AllocExplosion());
  const float at[3] = {-8, 8, 64};
  Parse(PointEntity(TE_EXPLOSION, -1, at));
  EXPECT_FLOAT_EQ(10.4f, slots[7]->start);
  for (int i = 0; i < 3; i++) EXPECT_EQ(at[i], slots[7]->origin[i]);
}

// A beam gets one segment for each 30 units or part of them: 31 units give 2, 60 give 2 and 61
// give 3. A beam of no length gives none, so the division by len below is not reached for it.
TEST_F(TempEntities, BeamSegmentsAndTheOwnPlayersBeam) {
  const float start[3] = {0, 0, 0};
  const struct {
    int entity;
    float end[3];
    size_t segments;
    float pitch, yaw;
  } cases[] = {
      {9, {0, 0, 0}, 0, 0, 0},     {9, {1, 0, 0}, 1, 0, 0},    {9, {31, 0, 0}, 2, 0, 0},
      {9, {0, 0, -61}, 3, 270, 0}, {9, {0, -60, 0}, 2, 0, 270},
      // the own player (number 3) is entity 4: its beam starts at the
      // predicted origin, 90 units from the end
      {4, {100, 90, 0}, 3, 0, 90},
  };
  // From the start in the message the last case would be about 135 units long, with 5 segments at
  // a slant. Its 3 segments at yaw 90 show that the predicted origin replaced that start.
  cl.simorg[0] = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "entity " << c.entity << " end " << c.end[0] << " " << c.end[1] << " "
                                    << c.end[2]);
    CL_ClearTEnts();
    Parse(BeamEntity(TE_BOLT2, c.entity, start, c.end));
    auto segs = Update();
    ASSERT_EQ(c.segments, segs.size());
    const float *from = c.entity == 4 ? cl.simorg : start;
    for (size_t i = 0; i < segs.size(); i++) {
      EXPECT_STREQ("progs/bolt2.mdl", segs[i].model->name);
      EXPECT_EQ(c.pitch, segs[i].angles[0]);
      EXPECT_EQ(c.yaw, segs[i].angles[1]);
      EXPECT_EQ(vid.colormap, segs[i].colormap);
      float d[3], len = 0;
      for (int k = 0; k < 3; k++) d[k] = c.end[k] - from[k], len += d[k] * d[k];
      len = std::sqrt(len);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(from[k] + d[k] / len * 30 * i, segs[i].origin[k], 1e-3);
    }
  }

  // The rolls come from the running random sequence, not from the time.
  std::vector<float> rolls[2];
  // The last case's beam, sent at time 10, is still alive in both runs. Seeding alike before each
  // update must give the same rolls although the time differs by 0.05.
  for (int run = 0; run < 2; run++) {
    cl.time = 10 + run * 0.05;
    Sys_SeedRandom(99);
    for (const render_entity &e : Update()) rolls[run].push_back(e.angles[2]);
  }
  EXPECT_EQ(rolls[0], rolls[1]);

  // A beam expires 0.2 s after its message.
  cl.time = 10.25;
  EXPECT_TRUE(Update().empty());
}

// The beam needs 10 segments but finds 4 free places, so it is cut off there. The bolt in the last
// place shows that beams go in before explosions, whose sprite then finds no room.
TEST_F(TempEntities, AFullVisibleListTakesNoMore) {
  const float start[3] = {0, 0, 0}, end[3] = {300, 0, 0};
  Parse(BeamEntity(TE_BOLT1, 20, start, end));
  Parse(PointEntity(TE_EXPLOSION));
  cl_numvisedicts = MAX_VISEDICTS - 4;
  CL_UpdateTEnts();
  EXPECT_EQ(MAX_VISEDICTS, cl_numvisedicts);
  EXPECT_STREQ("progs/bolt.mdl", cl_visedicts[MAX_VISEDICTS - 1].model->name);
  EXPECT_EQ(nullptr, CL_SpawnTempEntity());
}

TEST_F(TempEntities, MalformedRecordsEndCleanly) {
  // Cut short: nothing happens, and the parser ends the game at the next
  // message number.
  const float at[3] = {1, 2, 3};
  for (const Bytes &whole : {PointEntity(TE_SPIKEHIT), PointEntity(TE_GUNSHOTHIT, 3), PointEntity(TE_EXPLOSION),
                             BeamEntity(TE_BOLT1, 4, at, kOrigin)}) {
    // Tries each shorter length, from an empty message to one byte missing. Particles, beams and
    // the flag are reset each time so that a leftover cannot hide or fake a result.
    for (size_t cut = 0; cut < whole.size(); cut++) {
      SCOPED_TRACE(testing::Message() << "kind " << int(whole[0]) << " cut at " << cut);
      CL_ClearTEnts();
      R_ResetParticles();
      msg_getbad = 0;
      SetMessage(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      CL_ParseTEnt();
      EXPECT_TRUE(msg_getbad);
      EXPECT_EQ(nullptr, R_ActiveParticles());
      EXPECT_TRUE(Update().empty());
    }
  }
  msg_getbad = 0;

  SetMessage({14, 0, 0, 0, 0, 0, 0});
  EXPECT_FATAL(CL_ParseTEnt(), "Host_Error: CL_ParseTEnt: bad type 14\n\n");

  // A missing beam or sprite model is fatal through the model loader.
  for (const char *name : {"progs/bolt3.mdl", "progs/s_explod.spr"}) {
    // SetUp wrote this file, so removing it makes the load triggered by the record fail. The trap
    // turns the fatal exit into an exception that the test can catch.
    std::filesystem::remove(base + "/kv1/" + name);
    SetMessage(std::string(name) == "progs/bolt3.mdl" ? BeamEntity(TE_BOLT3, 5, at, kOrigin)
                                                      : PointEntity(TE_EXPLOSION));
    ScopedFatalTrap trap;
    try {
      CL_ParseTEnt();
      ADD_FAILURE() << name;
    } catch (const fatal_error &e) {
      EXPECT_NE(std::string::npos, e.message.find(std::string(name) + " not found")) << e.message;
    }
  }
}

// Goes through the whole message parser, so each record needs its svc_temp_entity byte in front.
// The particles add up over the records: 10 from the spike and 2 * 20 from the gunshot make 50.
TEST_F(TempEntities, TheParserReadsRecordsInARowAndStopsAtABrokenOne) {
  Packet p;
  p.Byte(svc_temp_entity);
  for (uint8_t b : PointEntity(TE_SPIKEHIT)) p.Byte(b);
  p.Byte(svc_temp_entity);
  for (uint8_t b : PointEntity(TE_GUNSHOTHIT, 2)) p.Byte(b);
  SetMessage(p.Get());
  CL_ParseServerMessage();
  EXPECT_EQ(50u, Particles().size());

  // The last coordinate loses a byte. The record's 20 particles must not appear, so the count
  // below stays at 50 instead of reaching 70.
  Bytes cut = PointEntity(TE_KNIGHTHIT);
  cut.insert(cut.begin(), svc_temp_entity);
  cut.pop_back();
  SetMessage(cut);
  BvConsole console;
  try {
    CL_ParseServerMessage();
    ADD_FAILURE() << "the game goes on";
  } catch (const host_abort &a) {
    EXPECT_TRUE(a.end_game);
  }
  EXPECT_TRUE(console.Has("CL_ParseServerMessage: Bad server message"));
  EXPECT_EQ(50u, Particles().size());
}

}  // namespace
