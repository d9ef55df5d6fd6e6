// The particle pool, the spawners and the motion of the particles.
#include <cmath>

#include "core/random.h"
#include "render_fx/fx_env.h"

namespace {

using ParticleTest = FxTest;

// Walks the pool's active list from its head, where the latest particle sits, so index 0 is the
// newest. The pointers lead into the pool itself, which lets a test change a particle in place
// before moving it.
std::vector<particle *> Active() {
  std::vector<particle *> out;
  for (particle *p = R_ActiveParticles(); p; p = p->next) out.push_back(p);
  return out;
}

// Length sets the count and direction sets the places: 10 units give 4 particles, one per 3 units
// rounded up, yet they sit only 1 unit apart from the start. Jitter moves each coordinate by -3 to
// 2, and three seeds check that the range holds for different random sequences.
TEST_F(ParticleTest, RocketTrailLiesOneUnitApartWithJitter) {
  const float start[3] = {10, 20, 30}, end[3] = {16, 28, 30};  // 10 units
  for (uint32_t seed : {1u, 2u, 77u}) {
    R_ResetParticles();
    Sys_SeedRandom(seed);
    R_TrailParticles(start, end, 0);
    auto ps = Active();
    ASSERT_EQ(4u, ps.size());
    for (size_t i = 0; i < ps.size(); i++) {
      // The list runs backwards along the trail: with 4 particles, i = 0 picks ps[3], the first
      // one spawned, which belongs at the start point.
      const particle *p = ps[ps.size() - 1 - i];  // newest first
      EXPECT_EQ(PARTICLE_FIRE, p->kind);
      // The clock stands at 1 after set-up, so a die_time of 3 means a life of two seconds.
      EXPECT_FLOAT_EQ(3, p->die_time);
      const float dir[3] = {0.6f, 0.8f, 0};
      for (int k = 0; k < 3; k++) {
        float d = p->origin[k] - (start[k] + dir[k] * static_cast<float>(i));
        EXPECT_TRUE(d >= -3.001f && d <= 2.001f) << i << " " << k << " " << d;
      }
    }
  }
}

// The 12-unit trail gives 4 particles at one per 3 units, while type 4 is spaced twice as far and
// gives 2. The die column is absolute: 1.5 and 1.3 are lives of 0.5 and 0.3 seconds counted from
// clock 1.
TEST_F(ParticleTest, TrailKinds) {
  const float start[3] = {0, 0, 0}, end[3] = {12, 0, 0};
  const struct {
    int type;
    size_t count;
    int kind;
    float die;
  } cases[] = {{1, 4, PARTICLE_FIRE, 3}, {2, 4, PARTICLE_FALL, 3}, {4, 2, PARTICLE_FALL, 3},
               {3, 4, PARTICLE_DRIFT, 1.5f}, {5, 4, PARTICLE_DRIFT, 1.5f}, {6, 4, PARTICLE_DRIFT, 1.3f}};
  for (const auto &c : cases) {
    R_ResetParticles();
    R_TrailParticles(start, end, c.type);
    auto ps = Active();
    ASSERT_EQ(c.count, ps.size()) << c.type;
    for (auto *p : ps) {
      EXPECT_EQ(c.kind, p->kind);
      EXPECT_FLOAT_EQ(c.die, p->die_time);
      if (c.type == 3 || c.type == 5) {
        // The trail runs along x, so sideways is y. Either sign passes, since particles may leave
        // on both sides.
        EXPECT_EQ(30, std::fabs(p->velocity[1]));  // sideways to the trail
        EXPECT_TRUE(c.type == 3 ? (p->color == 52 || p->color == 60) : (p->color == 230 || p->color == 238));
      }
    }
  }
}

TEST_F(ParticleTest, EffectsStopWhenThePoolRunsOut) {
  const float at[3] = {0, 0, 0}, dir[3] = {1, 0, 0};
  ASSERT_EQ(PARTICLES_DEFAULT, R_ParticleCapacity());
  // Leaves exactly 600 particles free. Colour 73 is spread over its block of eight, 72 to 79, and
  // the velocity is the direction times 15.
  R_EmitParticleEffect(at, dir, 73, PARTICLES_DEFAULT - 600);
  for (auto *p : Active()) {
    ASSERT_EQ(PARTICLE_SLOWFALL, p->kind);
    ASSERT_TRUE(p->color >= 72 && p->color <= 79);
    ASSERT_EQ(15, p->velocity[0]);
  }
  // An explosion wants 1024 particles but finds 600, so it must take those and stop, leaving the
  // pool exactly full.
  R_ExplosionParticles(at);
  EXPECT_EQ(PARTICLES_DEFAULT, R_ActiveParticleCount());
  R_TrailParticles(at, dir, 0);  // nothing left: no effect, no fault
  EXPECT_EQ(PARTICLES_DEFAULT, R_ActiveParticleCount());
}

// A trail of one unit yields a single particle, so the loop can follow one ramp from a known value
// until the active list is empty.
TEST_F(ParticleTest, FireRampGrowsFivePerSecondAndEndsAtSix) {
  const float start[3] = {0, 0, 0}, end[3] = {1, 0, 0};
  R_TrailParticles(start, end, 1);  // smoke: ramp 2..5
  particle *p = R_ActiveParticles();
  ASSERT_NE(nullptr, p);
  // The spawner picks the ramp at random; fixing it at 2 makes the frame count exact, and the
  // distant die_time leaves the ramp as the only thing that can end the particle.
  p->ramp = 2;
  p->die_time = 100;
  int frames = 0;
  while (R_ActiveParticleCount() && frames < 100) {
    cl.oldtime = cl.time;
    cl.time += 0.1;
    float before = p->ramp;
    R_MoveParticles(nullptr);
    frames++;
    // A die_time of -1 marks a particle whose ramp has run out. The check is skipped from then on,
    // because in frame 9 the particle is freed without its ramp advancing.
    if (p->die_time != -1) {
      EXPECT_NEAR(before + 0.5f, p->ramp, 1e-5);
    }
  }
  // 2 + 0.5 per frame reaches 6 in frame 8, which marks it; frame 9 frees it.
  EXPECT_EQ(9, frames);
}

// Borrows two particles from an explosion and overwrites the fields that matter, so that each
// kind's motion can be worked out by hand for a step of 0.1 seconds.
TEST_F(ParticleTest, MotionByKind) {
  const float at[3] = {0, 0, 0};
  R_ExplosionParticles(at);
  auto ps = Active();
  particle *p = ps[0];
  p->kind = PARTICLE_FALL;
  p->velocity[0] = 10, p->velocity[1] = 0, p->velocity[2] = 0;
  p->origin[0] = p->origin[1] = p->origin[2] = 0;
  particle *q = ps[1];
  q->kind = PARTICLE_SHRINK;
  q->velocity[0] = 100, q->velocity[1] = 100, q->velocity[2] = 100;
  cl.oldtime = cl.time;
  cl.time += 0.1;
  int drawn = 0;
  // Only a lambda without captures converts to a plain function pointer, and a static local can be
  // used without capturing it, so the count is reached through this pointer.
  static int *counter;
  counter = &drawn;
  R_MoveParticles([](const particle *) { (*counter)++; });
  EXPECT_EQ(1024, drawn);
  // Velocity 10 over 0.1 seconds moves the particle 1 unit.
  EXPECT_FLOAT_EQ(1, p->origin[0]);
  EXPECT_FLOAT_EQ(-4, p->velocity[2]);  // 0.1 * 800 * 0.05
  EXPECT_FLOAT_EQ(60, q->velocity[0]);  // less 100 * 0.4 across
  EXPECT_FLOAT_EQ(96, q->velocity[2]);  // only gravity downwards
  cl.oldtime = cl.time;
  // The clock goes from 1.1 to 6.1, past the life of all the explosion's particles, so one move
  // empties the list.
  cl.time += 5;
  R_MoveParticles(nullptr);
  EXPECT_EQ(0, R_ActiveParticleCount());
}

TEST_F(ParticleTest, ShellSurroundsTheEntity) {
  // The entity stands at x = 100 so that a shell built round the world origin would fail the
  // radius check below.
  client_entity ent{};
  ent.origin[0] = 100;
  R_NormalShellParticles(&ent);
  auto ps = Active();
  ASSERT_EQ(162u, ps.size());
  for (auto *p : ps) {
    float d[3] = {p->origin[0] - 100, p->origin[1], p->origin[2]};
    float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_TRUE(r >= 48 - 1e-3 && r <= 80 + 1e-3) << r;
    EXPECT_EQ(PARTICLE_RAMP1, p->kind);
  }
}

// The pool is sized during set-up, so the size has to come in through the start arguments; a test
// body would be too late to change it.
class PointFileTest : public FxTest {
 protected:
  std::vector<std::string> StartArgs() override { return {"-particles", "100"}; }
};

TEST_F(PointFileTest, PointsFillThePoolAndReport) {
  EXPECT_EQ(PARTICLES_MIN, R_ParticleCapacity());  // raised to the least
  std::string text;
  for (int i = 0; i < 5000; i++) text += std::to_string(i) + " 2.5 -3\n";
  Write("kv1/maps/leaky.pts", TextBytes(text));
  Str_Assign(sv.name, "leaky");
  sv.active = 1;
  ConsoleCapture out;
  // The pool holds 512 particles here. Points 0 to 511 fill it and the 513th is read before the
  // shortage shows, hence 513 points read but a newest x of 511. The colour comes from the negated
  // running count, which is 512 for that particle.
  R_PointFile_f();
  EXPECT_NE(std::string::npos, out.Text().find("Reading maps/leaky.pts...\nNot enough free particles\n513 points read"))
      << out.Text();
  EXPECT_EQ(PARTICLES_MIN, R_ActiveParticleCount());
  EXPECT_EQ(511, R_ActiveParticles()->origin[0]);
  EXPECT_EQ((-512) & 15, R_ActiveParticles()->color);

  // Without this reset the pool would still be full and the short file's five points would find no
  // room.
  R_ResetParticles();
  Write("kv1/maps/leaky.pts", TextBytes("1 2 3\n4 5 6\n7 8 9\n10 11 12\n13 14 15\n"));
  ConsoleCapture out2;
  R_PointFile_f();
  EXPECT_NE(std::string::npos, out2.Text().find("5 points read"));
  EXPECT_EQ(5, R_ActiveParticleCount());

  // No file was written for this map name, so the command has to report the failed open.
  Str_Assign(sv.name, "tight");
  ConsoleCapture out3;
  R_PointFile_f();
  EXPECT_NE(std::string::npos, out3.Text().find("couldn't open maps/tight.pts"));
  // The server state outlives the test, so it is put back. The checks above are all EXPECTs, which
  // do not return early, so this line is reached even when one fails.
  sv.active = 0;
}

}  // namespace
