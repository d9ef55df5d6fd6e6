// View effects and the view definition, on the hand-set client clock.
#include <cmath>

#include "client/view.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/host.h"
#include "render_sw/vid.h"
#include "sim/world.h"

namespace {

// Runs view code against one player entity at (100, 200, 300) facing along +x, with a clock that
// moves only when a test or Frame() moves it. Expected values follow from these start values, so a
// change in SetUp shifts results in many tests.
class ViewTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    static const char *const kDefaults[][2] = {
        {"cl_bobcycle", "0.6"}, {"cl_bobup", "0.5"},  {"cl_bob", "0.02"},  {"v_contentblend", "1"},
        {"gamma", "1"},         {"scr_ofsx", "0"},    {"scr_ofsy", "0"},   {"scr_ofsz", "0"},
        {"chase_active", "0"},  {"lcd_x", "0"},       {"lcd_yaw", "0"},    {"v_idlescale", "0"},
        {"crosshair", "0"},
    };
    // Console variables outlive a test, so each one a test may change is put back here.
    for (const auto &d : kDefaults) Cvar_Assign(d[0], d[1]);
    Cvar_Declare("viewsize", "100", 0);
    Cvar_Assign("viewsize", "100");
    // Takes in gamma 1 now, so that a later call reports only a change the test made itself.
    V_GammaChanged();
    // Resets the tint for empty space, which tests replace through the same command.
    Cmd_RunLine("v_cshift 130 80 50 0", CmdOrigin_Local);
    // The length of every frame; rates per second turn into a tenth of that per frame.
    host_delta = 0.1;
    cl.time = 10;
    cl.oldtime = 9.9;
    cl.maxclients = 1;
    cl.viewentity = 1;
    // The eye sits at 300 + 22 = 322 before any offset.
    cl.viewheight = 22;
    cl.stats[STAT_HEALTH] = 100;
    cl.onground = 1;
    cl_entities[1].origin[0] = 100;
    cl_entities[1].origin[1] = 200;
    cl_entities[1].origin[2] = 300;
  }

  // One frame's view set-up, as the screen runs it.
  void Frame() {
    // The clock advances after the view is composed, so the first Frame() sees the time the test
    // set and the next one 0.1 later.
    V_ComposeView();
    cl.oldtime = cl.time;
    cl.time += host_delta;
  }
};

// The count is half of armor plus half of blood, at least 10, and the percentage is three times
// that: armor 30 with blood 20 gives 25 and so 75. The colour depends on whether armor took
// nothing, some, or more than the blood.
TEST_F(ViewTest, DamageFlashCountAndColour) {
  const float from[3] = {100, 300, 300};
  const struct {
    int armor, blood;
    int color[3];
    int percent;
  } cases[] = {
      {0, 20, {255, 0, 0}, 30},      // count 10 at least
      {10, 20, {220, 50, 50}, 45},   // count 15
      {30, 20, {200, 100, 100}, 75}, // armor above blood
      {0, 120, {255, 0, 0}, 150},    // count 60 gives 180, held to 150
  };
  for (const auto &c : cases) {
    // Every case starts from an empty shift, so its percentage owes nothing to the case before.
    cl.cshifts[1] = color_shift{};
    V_ReadDamage(c.armor, c.blood, from);
    for (int j = 0; j < 3; j++) EXPECT_EQ(c.color[j], cl.cshifts[1].destcolor[j]) << c.armor;
    EXPECT_EQ(c.percent, cl.cshifts[1].percent) << c.armor << " " << c.blood;
  }
  // The pain face lasts 0.2 seconds from the clock's 10.
  EXPECT_FLOAT_EQ(10.2f, cl.faceanimtime);

  Cvar_Assign("v_contentblend", "0");
  // The last case left 150 percent of red here, so zeros show that the shift is cleared and not
  // merely left alone.
  V_ReadDamage(0, 20, from);
  EXPECT_EQ(0, cl.cshifts[1].percent);
  EXPECT_EQ(0, cl.cshifts[1].destcolor[0]);
}

TEST_F(ViewTest, DamageFlashFadesAndTheKickLastsHalfASecond) {
  // Hit from the left: the view rolls to the left for 0.5 s.
  const float from[3] = {100, 300, 300};
  V_ReadDamage(0, 20, from);
  EXPECT_EQ(30, cl.cshifts[1].percent);
  // The flash fades by 150 a second, 15 per 0.1 s frame: 30, 15, 0. It then stays at 0 rather than
  // going negative.
  V_RefreshPalette();
  EXPECT_EQ(15, cl.cshifts[1].percent);
  V_RefreshPalette();
  EXPECT_EQ(0, cl.cshifts[1].percent);
  V_RefreshPalette();
  EXPECT_EQ(0, cl.cshifts[1].percent);

  // The roll shrinks in proportion to the time left: 6 degrees with 0.5 s to go, 6 * 0.4 / 0.5 =
  // 4.8 a frame later. The palette refreshes above use up none of that time.
  const float rolls[] = {-6, -4.8f, -3.6f, -2.4f, -1.2f, 0, 0};
  for (float roll : rolls) {
    Frame();
    EXPECT_NEAR(roll, r_viewdef.angles[2], 1e-4) << "at " << cl.time;
  }
}

// Solid and sky share the tint of empty space, and a contents value outside the named ones, -9, is
// tinted like water.
TEST_F(ViewTest, ContentsTints) {
  const struct {
    int contents;
    color_shift shift;
  } cases[] = {
      {CONT_LAVA, {{255, 80, 0}, 150}},  {CONT_SLIME, {{0, 25, 5}, 150}},
      {CONT_WATER, {{130, 80, 50}, 128}}, {CONT_EMPTY, {{130, 80, 50}, 0}},
      {CONT_SOLID, {{130, 80, 50}, 0}},   {CONT_SKY, {{130, 80, 50}, 0}},
      {-9, {{130, 80, 50}, 128}},
  };
  for (const auto &c : cases) {
    V_ApplyContentsTint(c.contents);
    const color_shift &s = cl.cshifts[0];
    EXPECT_EQ(c.shift.percent, s.percent) << c.contents;
    for (int j = 0; j < 3; j++) EXPECT_EQ(c.shift.destcolor[j], s.destcolor[j]) << c.contents;
  }
  // With blending off even lava ends at 0 percent.
  Cvar_Assign("v_contentblend", "0");
  V_ApplyContentsTint(CONT_LAVA);
  EXPECT_EQ(0, cl.cshifts[0].percent);
}

TEST_F(ViewTest, EmptyShiftIsHeldToTheColourRange) {
  // Colours and percentage are each held to 0..255: 1000 becomes 255 and -5 becomes 0.
  Cmd_RunLine("v_cshift 1000 -5 0 1000", CmdOrigin_Local);
  V_ApplyContentsTint(CONT_EMPTY);
  EXPECT_EQ(255, cl.cshifts[0].destcolor[0]);
  EXPECT_EQ(0, cl.cshifts[0].destcolor[1]);
  EXPECT_EQ(255, cl.cshifts[0].percent);

  Cvar_Assign("v_contentblend", "0");
  // Given while blending is off, the command stores an empty shift. Its 10 20 30 40 do not
  // reappear once blending is on again.
  Cmd_RunLine("v_cshift 10 20 30 40", CmdOrigin_Local);
  Cvar_Assign("v_contentblend", "1");
  V_ApplyContentsTint(CONT_EMPTY);
  EXPECT_EQ(0, cl.cshifts[0].percent);
  EXPECT_EQ(0, cl.cshifts[0].destcolor[0]);
}

TEST_F(ViewTest, BonusAndPowerupFlashes) {
  Cmd_RunLine("bf", CmdOrigin_Local);
  EXPECT_EQ(50, cl.cshifts[2].percent);
  EXPECT_EQ(215, cl.cshifts[2].destcolor[0]);
  // The bonus flash fades by 100 a second, so one 0.1 s frame takes 50 to 40.
  V_RefreshPalette();
  EXPECT_EQ(40, cl.cshifts[2].percent);

  // Quad wins over invulnerability when both are held. The row order matters: with no item only
  // the percentage drops to 0, and the colour stays that of the row before.
  const struct {
    int32_t items;
    int color[3];
    int percent;
  } cases[] = {
      {0x400000 | 0x100000, {0, 0, 255}, 30},
      {0x200000, {0, 255, 0}, 20},
      {0x80000, {100, 100, 100}, 100},
      {0x100000, {255, 255, 0}, 30},
      {0, {255, 255, 0}, 0},
  };
  for (const auto &c : cases) {
    cl.items = c.items;
    V_RefreshPalette();
    EXPECT_EQ(c.percent, cl.cshifts[3].percent) << c.items;
    for (int j = 0; j < 3; j++) EXPECT_EQ(c.color[j], cl.cshifts[3].destcolor[j]) << c.items;
  }
}

// A base palette of grey ramps: index i is (i, i, 255 - i).
const uint8_t *RampPalette() {
  // Static, so the pointer returned stays valid for host_basepal after the function ends.
  static uint8_t palette[768];
  for (int i = 0; i < 256; i++) {
    palette[i * 3] = palette[i * 3 + 1] = uint8_t(i);
    palette[i * 3 + 2] = uint8_t(255 - i);
  }
  return palette;
}

// Adds a known base palette to the view fixture, so a test can work out by hand the colour that
// V_RefreshPalette passes to the driver and read it back with Colour().
class ViewPaletteTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The cast only fits the type of host_basepal; the table is rebuilt with the same values on
    // every call.
    host_basepal = const_cast<uint8_t *>(RampPalette());
    // Current and previous shifts start equal, so a difference between them comes from the test
    // itself.
    for (int i = 0; i < 4; i++) cl.cshifts[i] = cl.prev_cshifts[i] = color_shift{};
    cl.items = 0;
  }
  void TearDown() override { host_basepal = nullptr; }
  // The colour the driver was handed for index i.
  static std::vector<int> Colour(int i) {
    // Three bytes per entry: red, green, blue.
    const uint8_t *p = VID_CurrentPalette() + i * 3;
    return {p[0], p[1], p[2]};
  }
};

TEST_F(ViewPaletteTest, ShiftsBlendTheBaseColoursThroughTheGammaTable) {
  // Lava, 150/256 of the way to (255, 80, 0).
  V_ApplyContentsTint(CONT_LAVA);
  V_RefreshPalette();
  // Entry 0 is (0, 0, 255). Red is 150 * 255 / 256 = 149.4, cut to 149. Blue moves by -149.4,
  // which a right shift floors to -150, leaving 105; division rounding toward zero would give 106.
  EXPECT_EQ((std::vector<int>{149, 46, 105}), Colour(0));  // the shift floors
  EXPECT_EQ((std::vector<int>{255, 152, 0}), Colour(255));

  // The worst a server can stuff: every component stays within the table.
  Cmd_RunLine("v_cshift 1000 0 0 1000", CmdOrigin_Local);
  V_ApplyContentsTint(CONT_EMPTY);
  V_RefreshPalette();
  // The shift is held to (255, 0, 0) at 255, and 255 * 255 / 256 gives 254, so full red is just
  // missed.
  EXPECT_EQ((std::vector<int>{254, 0, 0}), Colour(0));

  // With blends off only the gamma applies, while the kick still rolls.
  Cvar_Assign("v_contentblend", "0");
  Cmd_RunLine("v_cshift 1000 0 0 1000", CmdOrigin_Local);
  Cvar_Assign("gamma", "0.5");
  const float from[3] = {100, 300, 300};
  V_ReadDamage(0, 20, from);
  V_ApplyContentsTint(CONT_LAVA);
  V_RefreshPalette();
  // Read after the refresh, which is what takes in the new gamma here.
  const uint8_t *gamma = V_GammaTable();
  for (int i : {0, 100, 255})
    EXPECT_EQ((std::vector<int>{gamma[i], gamma[i], gamma[255 - i]}), Colour(i)) << i;
  Frame();
  EXPECT_NEAR(-6, r_viewdef.angles[2], 1e-4);
  EXPECT_FLOAT_EQ(10.2f, cl.faceanimtime);
}

TEST_F(ViewPaletteTest, UnchangedShiftsHandNothingOver) {
  V_ApplyContentsTint(CONT_WATER);
  V_RefreshPalette();
  // A copy of the three values, so the next hand-over cannot change what is compared.
  std::vector<int> water = Colour(10);
  V_ApplyContentsTint(CONT_EMPTY);
  V_RefreshPalette();
  EXPECT_NE(water, Colour(10));
  // Nothing changed since: the palette handed over last stays.
  VID_ApplyPaletteShift(RampPalette());
  V_RefreshPalette();
  EXPECT_EQ((std::vector<int>{10, 10, 245}), Colour(10));
}

TEST_F(ViewTest, GammaTable) {
  // The pointer is fetched once and used after each gamma change below, so the table has to be
  // rebuilt in place.
  const uint8_t *table = V_GammaTable();
  for (int i = 0; i < 256; i++) ASSERT_EQ(i, table[i]);
  EXPECT_EQ(0, V_GammaChanged());

  // Cleared so that the 1 expected below can only come from the gamma change.
  vid.recalc_view = 0;
  Cvar_Assign("gamma", "0.5");
  EXPECT_EQ(1, V_GammaChanged());
  EXPECT_EQ(1, vid.recalc_view);
  EXPECT_EQ(0, V_GammaChanged());
  for (int i : {0, 1, 64, 128, 255}) {
    // For i = 64 this is 255 * sqrt(64.5 / 255.5) + 0.5 = 128.6, cut to 128. The half steps keep
    // the base above zero, which a negative exponent needs.
    int expect = static_cast<int>(255 * std::pow((i + 0.5) / 255.5, 0.5) + 0.5);
    EXPECT_EQ(expect > 255 ? 255 : expect, table[i]) << i;
  }
  // Out of the usual range the entries stay within the table.
  Cvar_Assign("gamma", "-3");
  EXPECT_EQ(1, V_GammaChanged());
  // With exponent -3 the first entry would be 511 cubed times 255, so it is held to 255. A gamma
  // that is not a number gives 0 instead.
  EXPECT_EQ(255, table[0]);
  Cvar_Assign("gamma", "nan");
  EXPECT_EQ(1, V_GammaChanged());
  EXPECT_EQ(0, table[10]);
}

TEST_F(ViewTest, WalkingBob) {
  // Standing still.
  for (double t : {0.0, 0.1, 0.35, 0.59}) {
    cl.time = t;
    EXPECT_EQ(0, V_BobOffset());
  }
  // At 320 units per second the amplitude is 6.4: 1.92 + 4.48 sin, held to 4.
  cl.velocity[0] = 320;
  // Seeds outside the possible range, so the first sample replaces both.
  float lo = 100, hi = -100;
  // 600 steps of a millisecond cover one whole cycle of 0.6 s, so both extremes are met: 1.92 -
  // 4.48 = -2.56, and 6.4 held to 4.
  for (int i = 0; i < 600; i++) {
    cl.time = 20 + i * 0.001;
    float bob = V_BobOffset();
    lo = std::fmin(lo, bob);
    hi = std::fmax(hi, bob);
  }
  EXPECT_NEAR(-2.56f, lo, 0.01f);
  EXPECT_FLOAT_EQ(4, hi);

  // A cycle that is zero, negative or not a number must give no bob. An up share of 0, 1 or 2
  // would leave one part of the cycle without length, or with a negative one, so there the result
  // only has to be finite.
  const struct {
    const char *cycle, *up;
    bool zero;
  } cases[] = {
      {"0", "0.5", true}, {"-1", "0.5", true}, {"0.6", "1", false},
      {"0.6", "0", false}, {"0.6", "2", false}, {"nan", "0.5", true},
  };
  for (const auto &c : cases) {
    Cvar_Assign("cl_bobcycle", c.cycle);
    Cvar_Assign("cl_bobup", c.up);
    // Includes the start, the middle and the very end of a cycle, and a time that is a whole
    // number of 0.6 s cycles.
    for (double t : {0.0, 0.3, 0.5999999, 12.0}) {
      cl.time = t;
      float bob = V_BobOffset();
      EXPECT_TRUE(std::isfinite(bob)) << c.cycle << " " << c.up << " at " << t;
      if (c.zero) {
        EXPECT_EQ(0, bob) << c.cycle;
      }
    }
  }
}

TEST_F(ViewTest, RollFromSidewaysSpeed) {
  const float angles[3] = {0, 0, 0};
  // At yaw 0, +y is to the left. The roll grows evenly to 2 degrees at 200 units per second and
  // stays there, so 100 gives 1 and 800 still gives 2. The forward speed of 50 adds nothing.
  const struct {
    float side, roll;
  } cases[] = {{0, 0}, {100, -1}, {-100, 1}, {200, -2}, {800, -2}};
  for (const auto &c : cases) {
    float velocity[3] = {50, c.side, 0};
    EXPECT_FLOAT_EQ(c.roll, V_RollFromVelocity(angles, velocity)) << c.side;
  }
  // A dead player's view lies on its side at a fixed 80 degrees.
  cl.stats[STAT_HEALTH] = 0;
  Frame();
  EXPECT_EQ(80, r_viewdef.angles[2]);
}

TEST_F(ViewTest, EyeWeaponAndOffsets) {
  cl.viewangles[0] = 10;
  cl.viewangles[1] = 90;
  cl.punchangle[0] = -2;
  cl.stats[STAT_WEAPON] = 2;
  cl.stats[STAT_WEAPONFRAME] = 3;
  Frame();
  // The eye is moved by 1/32 on each axis from the entity's position.
  EXPECT_FLOAT_EQ(100 + 1.0f / 32, r_viewdef.origin[0]);
  EXPECT_FLOAT_EQ(200 + 1.0f / 32, r_viewdef.origin[1]);
  EXPECT_FLOAT_EQ(322 + 1.0f / 32, r_viewdef.origin[2]);
  EXPECT_FLOAT_EQ(8, r_viewdef.angles[0]);  // with the punch
  EXPECT_FLOAT_EQ(90, r_viewdef.angles[1]);
  // The model's pitch is the view pitch negated, 10 to -10, without the punch that the view itself
  // gets.
  EXPECT_FLOAT_EQ(-10, cl_entities[1].angles[0]);
  // The weapon: at the view height with the fudge of viewsize 100.
  EXPECT_FLOAT_EQ(324, cl.viewent.origin[2]);
  EXPECT_FLOAT_EQ(-10, cl.viewent.angles[0]);
  EXPECT_EQ(&TestModel(2), cl.viewent.model);
  EXPECT_EQ(3, cl.viewent.frame);
  EXPECT_EQ(vid.colormap, cl.viewent.colormap);

  // The offsets, held within the eye's bounds.
  cl.viewangles[0] = 0;
  cl.viewangles[1] = 0;
  cl.punchangle[0] = 0;
  // The eye may leave the entity by 14 sideways, 30 up and 22 down: an offset of 100 in z would
  // give 422 and is held to 330, and -100 is held to 278.
  const struct {
    const char *ofsx, *ofsz;
    float dx, z;
  } cases[] = {
      {"5", "0", 5 + 1.0f / 32, 322 + 1.0f / 32},
      {"100", "0", 14, 322 + 1.0f / 32},
      {"0", "100", 1.0f / 32, 330},
      {"0", "-100", 1.0f / 32, 278},
  };
  for (const auto &c : cases) {
    Cvar_Assign("scr_ofsx", c.ofsx);
    Cvar_Assign("scr_ofsz", c.ofsz);
    Frame();
    EXPECT_FLOAT_EQ(100 + c.dx, r_viewdef.origin[0]) << c.ofsx;
    EXPECT_FLOAT_EQ(c.z, r_viewdef.origin[2]) << c.ofsz;
  }
  // More than one player: the offsets are forced off.
  cl.maxclients = 4;
  Frame();
  EXPECT_STREQ("0", Cvar_TextByName("scr_ofsz"));
  EXPECT_FLOAT_EQ(322 + 1.0f / 32, r_viewdef.origin[2]);
}

TEST_F(ViewTest, StairStepsAreSmoothed) {
  cl.onground = 0;
  Frame();  // the kept height follows the entity
  cl.onground = 1;
  // The kept height climbs 80 units a second. After one frame it is 308, so eye and weapon are 8
  // low; after two it has caught up and stays.
  cl_entities[1].origin[2] = 316;  // a step of 16: 8 units a frame
  const float lowered[] = {-8, 0, 0};
  for (float drop : lowered) {
    Frame();
    EXPECT_NEAR(338 + 1.0f / 32 + drop, r_viewdef.origin[2], 1e-3) << "at " << cl.time;
    EXPECT_NEAR(340 + drop, cl.viewent.origin[2], 1e-3);
  }
  // A step of 24 is met 12 below at once.
  cl_entities[1].origin[2] = 340;
  Frame();
  EXPECT_NEAR(350 + 1.0f / 32, r_viewdef.origin[2], 1e-3);
}

TEST_F(ViewTest, PitchCentring) {
  cl.viewangles[0] = 30;
  cl.idealpitch = 0;
  // Stopped: running forward for more than v_centermove starts it.
  V_StopCentering();
  // Forward movement has to last over several frames: the first 0.1 s is too short and leaves
  // nodrift set, the second clears it.
  cl.cmd.forward = 400;
  Frame();
  EXPECT_FLOAT_EQ(30, cl.viewangles[0]);
  Frame();
  EXPECT_EQ(0, cl.nodrift);
  // move = 0.1 * 500 = 50 passes the ideal pitch: it stops there.
  Frame();
  EXPECT_FLOAT_EQ(0, cl.viewangles[0]);
  EXPECT_EQ(0, cl.pitchvel);

  // In the air nothing moves.
  cl.viewangles[0] = 30;
  cl.nodrift = 0;
  cl.pitchvel = 500;
  // Off the ground the pitch is left as it is and the speed is dropped, so a drift does not resume
  // at its old speed on landing.
  cl.onground = 0;
  Frame();
  EXPECT_FLOAT_EQ(30, cl.viewangles[0]);
  EXPECT_EQ(0, cl.pitchvel);

  // Stopped in this very frame: the start is refused.
  V_StopCentering();
  V_StartCentering();
  EXPECT_EQ(1, cl.nodrift);
  // A start is refused only at the exact time of the stop, so moving the clock is enough for
  // centerview to work.
  cl.time += 0.1;
  Cmd_RunLine("centerview", CmdOrigin_Local);
  EXPECT_EQ(0, cl.nodrift);
  EXPECT_EQ(500, cl.pitchvel);
}

TEST_F(ViewTest, TwoViewModeRestoresTheFrameBuffer) {
  // Static to keep 64000 bytes off the stack.
  static uint8_t frame[320 * 200];
  vid.buffer = frame;
  vid.row_stride = 320;
  vid.aspect = 1;
  // Composing the two views doubles the height from 100, hence the 200 expected below.
  r_viewdef.vrect = pixelrect{0, 0, 320, 100, nullptr};
  Cvar_Assign("lcd_x", "2");
  Cvar_Assign("lcd_yaw", "3");
  cl.viewangles[1] = 90;
  Frame();
  // Buffer, row stride and aspect are changed while the two views are drawn and must be back
  // afterwards, since later drawing relies on them.
  EXPECT_EQ(frame, vid.buffer);
  EXPECT_EQ(320, vid.row_stride);
  EXPECT_FLOAT_EQ(1, vid.aspect);
  EXPECT_EQ(200, r_viewdef.vrect.height);
  // The second eye: yaw + lcd_yaw, moved right by lcd_x (right of yaw 90 is +x).
  EXPECT_FLOAT_EQ(93, r_viewdef.angles[1]);
  EXPECT_NEAR(100 + 1.0f / 32 + 2, r_viewdef.origin[0], 1e-4);
}

TEST_F(ViewTest, NothingWithoutASignedOnWorld) {
  // Zero serves as a marker: a composed view would put 100 + 1/32 here, as the last step confirms.
  r_viewdef.origin[0] = 0;
  cls.signon = 3;
  Frame();
  EXPECT_EQ(0, r_viewdef.origin[0]);
  cls.signon = 4;
  // Signed on now, so the pause alone holds the view back.
  cl.paused = 1;
  Frame();
  EXPECT_EQ(0, r_viewdef.origin[0]);
  cl.paused = 0;
  Frame();
  EXPECT_NE(0, r_viewdef.origin[0]);
}

}  // namespace
