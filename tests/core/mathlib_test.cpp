/*
 * Checks the maths helpers against results worked out by hand, mostly as small tables run through
 * one loop. Float vectors go through ExpectVec with a tolerance, while values that must match to
 * the bit use EXPECT_EQ. Bad input is expected to end in EXPECT_FATAL with the given message.
 * BasisAndView stores into the global r_view_ vectors, which RotateToView then reads, so that
 * order matters.
 */
#include "core/mathlib.h"

#include <cmath>
#include <limits>

#include "support/traps.h"

namespace {

void ExpectVec(const float *expected, const float *actual, const char *what) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(expected[i], actual[i], 1e-5) << what << " [" << i << "]";
}

// An angle is cut to a 16-bit count of 360/65536 degree steps. 720.5 is 131163 steps, masked to
// 91, which reads back as 0.4998779296875; -1 is -182 steps, masked to 65354, or 359.000244140625.
TEST(Mathlib, AngleWrapQuantisesExactly) {
  struct {
    float in, out;
  } cases[] = {
      {-90, 270},       {359.999f, 359.9945068359375f}, {-1, 359.000244140625f},
      {720.5f, 0.4998779296875f}, {0, 0}, {360, 0},
      // Out of range and NaN take the defined conversion (80000000h & FFFFh = 0).
      {1e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // Exact comparison is possible because a result is n * 45 / 8192 with n below 65536, which fits
  // a float's 24-bit mantissa.
  for (auto &c : cases) EXPECT_EQ(c.out, AngleWrap(c.in)) << c.in;
}

TEST(Mathlib, BoxOnPlaneSide) {
  const vec_xyz mins = {-1, -1, -1}, maxs = {1, 1, 1};
  struct {
    vec_xyz normal;
    float dist;
    int side;
  } cases[] = {
      {{0, 0, 1}, -1, 1},   // far corner exactly on the plane: in front only
      {{0, 0, 1}, -5, 1},   // wholly in front
      {{0, 0, 1}, 1.5f, 2}, // wholly behind
      {{0, 0, 1}, 0, 3},    // crossing
      {{-0.6f, 0.8f, 0}, 2, 2},
      {{-0.6f, 0.8f, 0}, -2, 1},
      {{-0.6f, -0.8f, 0}, 0.5f, 3},
  };
  for (auto &c : cases) {
    plane p{};
    Vec3_Copy(c.normal, p.normal);
    p.dist = c.dist;
    // Bit i marks a negative component i, so (-0.6, -0.8, 0) gives 3. Three axes reach 7 at most,
    // which makes the 8 further down invalid.
    for (int i = 0; i < 3; i++)
      if (c.normal[i] < 0) p.signbits |= static_cast<uint8_t>(1 << i);
    EXPECT_EQ(c.side, BoxOnPlaneSide(mins, maxs, &p)) << c.dist;
  }
  plane bad{};
  bad.signbits = 8;
  EXPECT_FATAL(BoxOnPlaneSide(mins, maxs, &bad), "BoxOnPlaneSide:  Bad signbits");
}

TEST(Mathlib, FloorDivMod) {
  struct {
    double n, d;
    int q, r;
  } cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {-6, 2, -3, 0}, {0, 3, 0, 0}, {6.5, 2, 3, 0},
               {-9, 4, -3, 3}};
  for (auto &c : cases) {
    // 99 is in no expected row, so an output left unwritten shows up. Quotients round down, not
    // towards zero: -7/2 is -4 with remainder 1.
    int q = 99, r = 99;
    FloorDivMod(c.n, c.d, &q, &r);
    EXPECT_EQ(c.q, q) << c.n << "/" << c.d;
    EXPECT_EQ(c.r, r) << c.n << "/" << c.d;
  }
  int q, r;
  EXPECT_FATAL(FloorDivMod(1, 0, &q, &r), "FloorDivMod: bad denominator 0.000000\n");
  // NaN compares false with everything, so a plain test for d <= 0 would let it through.
  EXPECT_FATAL(FloorDivMod(1, std::nan(""), &q, &r), "FloorDivMod: bad denominator nan\n");
}

TEST(Mathlib, IntegerHelpers) {
  struct {
    int a, b, gcd;
  } cases[] = {{12, 18, 6}, {18, 12, 6}, {5, 0, 5}, {0, 7, 7}, {0, 0, 0}, {-1, 0, 1}, {-4, 6, 2}};
  for (auto &c : cases) EXPECT_EQ(c.gcd, EuclidGcd(c.a, c.b)) << c.a << "," << c.b;

  EXPECT_EQ(0, IntLog2(0));
  EXPECT_EQ(0, IntLog2(1));
  EXPECT_EQ(3, IntLog2(15));
  EXPECT_EQ(4, IntLog2(16));
  // 1024 gives 2^30, so the numerator is 2^40. For 256 the quotient would be 2^32, one more than
  // uint32_t holds, and the largest value is expected instead.
  EXPECT_EQ(0xFFFFFFFFu, FixedReciprocal(256));
  EXPECT_EQ(0xFFFFFFFFu, FixedReciprocal(-1000));
  EXPECT_EQ(uint32_t{1} << 30, FixedReciprocal(1024));
}

TEST(Mathlib, Vectors) {
  vec_xyz zero = {0, 0, 0};
  EXPECT_EQ(0, Vec3_Normalize(zero));
  EXPECT_EQ(0, zero[0]);
  vec_xyz v = {3, 4, 0};
  EXPECT_EQ(5, Vec3_Normalize(v));
  const vec_xyz unit = {0.6f, 0.8f, 0};
  ExpectVec(unit, v, "normalized");

  vec_xyz n = {0, 1, 0};
  Vec3_Negate(n);
  // -0 compares equal to 0, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(n[0]));  // 0 became -0
  EXPECT_EQ(-1, n[1]);

  const vec_xyz x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  vec_xyz out;
  Vec3_Cross(x, y, out);
  ExpectVec(z, out, "cross");
  Vec3_MulAdd(x, 2, y, out);
  const vec_xyz muladd = {1, 2, 0};
  ExpectVec(muladd, out, "muladd");
  EXPECT_EQ(out, Vec3_Scale(x, 3, out));
  EXPECT_EQ(3, out[0]);

  // Many vectors are perpendicular to a source, so only the right angle and the unit length are
  // checked, not the direction.
  const vec_xyz sources[] = {{1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
  for (auto &s : sources) {
    vec_xyz p;
    Vec3_Perpendicular(p, s);
    EXPECT_NEAR(0, Vec3_Dot(p, s), 1e-6);
    EXPECT_NEAR(1, Vec3_Length(p), 1e-6);
  }

  vec_xyz rotated;
  Vec3_RotateAboutAxis(rotated, z, x, 90);
  ExpectVec(y, rotated, "rotate x about z");
  const vec_xyz point = {0, 1, 2};
  Vec3_RotateAboutAxis(rotated, x, point, 90);
  const vec_xyz expected = {0, -2, 1};
  ExpectVec(expected, rotated, "rotate about x");

  vec_xyz angles;
  const vec_xyz down = {1, 0, -1};
  Vec3_ToAngles(down, angles);
  const vec_xyz looking_down = {45, 0, 0};
  ExpectVec(looking_down, angles, "to angles");
}

TEST(Mathlib, BasisAndView) {
  struct {
    vec_xyz angles, forward, right, up;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
      {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
  };
  for (auto &c : cases) {
    vec_xyz f, r, u;
    AnglesToBasis(c.angles, f, r, u);
    ExpectVec(c.forward, f, "forward");
    ExpectVec(c.right, r, "right");
    ExpectVec(c.up, u, "up");
  }

  const vec_xyz angles = {0, 90, 0};
  AnglesToBasis(angles, r_view_forward, r_view_right, r_view_up);
  const vec_xyz in = {2, 3, 4};
  vec_xyz out;
  RotateToView(in, out);
  // With a yaw of 90, forward is +y and right is +x, so (2, 3, 4) has 2 to the right, 4 up and 3
  // ahead.
  const vec_xyz view = {2, 4, 3};  // right, up, forward
  ExpectVec(view, out, "view");
}

TEST(Mathlib, Matrices) {
  const rotation3x3 a = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};  // 90 degrees about z
  rotation3x3 twice;
  Mat3_Multiply(a, a, twice);
  const rotation3x3 half_turn = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; i++) ExpectVec(half_turn[i], twice[i], "mat3");

  const affine3x4 ta = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
  const affine3x4 tb = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
  affine3x4 out;
  Mat3x4_Multiply(ta, tb, out);
  // The first matrix turns the second's offset (10, 20, 30) into (-20, 10, 30) and then adds (1,
  // 2, 3). Swapped operands would give (11, 22, 33).
  const float expected[3][4] = {{0, -1, 0, -19}, {1, 0, 0, 12}, {0, 0, 1, 33}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(expected[i][j], out[i][j], 1e-5) << i << j;
}

}  // namespace
