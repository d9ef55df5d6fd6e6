// Vector math.  Sums and products are carried in double and rounded to
// float when stored, as the original extended-precision code did.
#include "core/mathlib.h"

#include <cmath>
#include <cstring>

#include "core/fconv.h"
#include "core/sys.h"

// Converts between angles and direction vectors, tests boxes against planes, combines matrices and
// supplies the integer helpers. SinCos serves both AnglesToBasis and Vec3_RotateAboutAxis; the
// latter builds a frame with Vec3_Perpendicular and Vec3_Cross and then chains Mat3_Multiply. The
// view vectors are the only shared state, and no function here writes them. Results go to
// caller-owned arrays, so whether an output may also be an input depends on the order of reads and
// writes in each function.
vec_xyz r_view_forward, r_view_right, r_view_up;

static const double DEG_TO_RAD = 0.017453292519943295;

// Sine and cosine of an angle in degrees, each rounded to float; the
// radian value is rounded to float first.
static void SinCos(float degrees, float *s, float *c) {
  float radians = static_cast<float>(degrees * DEG_TO_RAD);
  *s = static_cast<float>(std::sin(radians));
  *c = static_cast<float>(std::cos(radians));
}

// Zero angles give forward (1,0,0), right (0,-1,0) and up (0,0,1), so y points left. All three
// outputs are written unconditionally and must be real arrays.
void AnglesToBasis(const vec_xyz angles, vec_xyz forward, vec_xyz right, vec_xyz up) {
  float sp, cp, sy, cy, sr, cr;
  SinCos(angles[0], &sp, &cp);
  SinCos(angles[1], &sy, &cy);
  SinCos(angles[2], &sr, &cr);
  double srsp = double{sr} * sp, crsp = double{cr} * sp;
  forward[0] = static_cast<float>(double{cp} * cy);
  forward[1] = static_cast<float>(double{cp} * sy);
  forward[2] = -sp;
  right[0] = static_cast<float>(-srsp * cy + double{cr} * sy);
  right[1] = static_cast<float>(-srsp * sy - double{cr} * cy);
  right[2] = static_cast<float>(-double{sr} * cp);
  up[0] = static_cast<float>(crsp * cy + double{sr} * sy);
  up[1] = static_cast<float>(crsp * sy - double{sr} * cy);
  up[2] = static_cast<float>(double{cr} * cp);
}

float AngleWrap(float degrees) {
  // Angles come from the bytecode and the network: huge and NaN values go
  // through the defined conversion.
  int32_t steps = Float_TruncToInt(degrees * (65536.0 / 360.0));
  // The mask also wraps negative steps: -90 degrees is -16384 steps, which masks to 49152 and
  // returns 270.
  return static_cast<float>((steps & 65535) * (360.0 / 65536.0));
}

int BoxOnPlaneSide(const vec_xyz mins, const vec_xyz maxs, const plane *p) {
  if (p->signbits > 7) Sys_Fatal("BoxOnPlaneSide:  Bad signbits");
  vec_xyz near_corner, far_corner;
  for (int i = 0; i < 3; i++) {
    bool negative = p->signbits & (1 << i);
    // Despite its name, near_corner is the corner farthest along the normal, so d1 is the box's
    // greatest distance and d2 its least. With normal (1,0,0), dist 5 and x from 0 to 10, d1 = 10
    // and d2 = 0 give 3. signbits must match the normal's signs or the wrong corners are picked.
    near_corner[i] = negative ? mins[i] : maxs[i];
    far_corner[i] = negative ? maxs[i] : mins[i];
  }
  double d1 = Vec3_DotDouble(p->normal, near_corner);
  double d2 = Vec3_DotDouble(p->normal, far_corner);
  int sides = 0;
  if (d1 >= p->dist) sides = 1;
  if (d2 < p->dist) sides |= 2;
  return sides;
}

void Vec3_MulAdd(const vec_xyz start, float scale, const vec_xyz dir, vec_xyz out) {
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(start[i] + double{scale} * dir[i]);
}

float *Vec3_Scale(const vec_xyz in, float scale, vec_xyz out) {
  for (int i = 0; i < 3; i++) out[i] = in[i] * scale;
  return out;
}

void Vec3_Negate(vec_xyz v) {
  for (int i = 0; i < 3; i++) v[i] = -v[i];
}

// out must be neither a nor b, because later components still read the elements that out[0] and
// out[1] would have replaced.
void Vec3_Cross(const vec_xyz a, const vec_xyz b, vec_xyz out) {
  out[0] = static_cast<float>(double{a[1]} * b[2] - double{a[2]} * b[1]);
  out[1] = static_cast<float>(double{a[2]} * b[0] - double{a[0]} * b[2]);
  out[2] = static_cast<float>(double{a[0]} * b[1] - double{a[1]} * b[0]);
}

void Vec3_ProjectOnPlane(vec_xyz out, const vec_xyz point, const vec_xyz normal) {
  // Taken before any write, so out may be the same array as point.
  double d = Vec3_DotDouble(point, normal);
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(point[i] - d * normal[i]);
}

void Vec3_Perpendicular(vec_xyz out, const vec_xyz src) {
  // The axis of the smallest component; the first of equal ones wins.
  int axis = 0;
  float smallest = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (std::fabs(src[i]) < smallest) {
      axis = i;
      smallest = std::fabs(src[i]);
    }
  }
  vec_xyz t = {0, 0, 0};
  // The axis least aligned with src cannot be parallel to it, so the projection keeps a usable
  // length for Vec3_Normalize. For src (0,0,1) the result is (1,0,0).
  t[axis] = 1.0f;
  Vec3_ProjectOnPlane(out, t, src);
  Vec3_Normalize(out);
}

// Moves point into a frame around axis, turns it there and moves it back. axis must be unit
// length, since the transpose serves as the frame's inverse.
void Vec3_RotateAboutAxis(vec_xyz out, const vec_xyz axis, const vec_xyz point, float degrees) {
  vec_xyz r, u;
  Vec3_Perpendicular(r, axis);
  Vec3_Cross(r, axis, u);

  rotation3x3 m, mt;  // columns r, u, f, and its transpose
  for (int i = 0; i < 3; i++) {
    m[i][0] = mt[0][i] = r[i];
    m[i][1] = mt[1][i] = u[i];
    m[i][2] = mt[2][i] = axis[i];
  }
  float s, c;
  SinCos(degrees, &s, &c);
  // u is r cross axis, which makes the frame left-handed; the signs of s here allow for that.
  // Turning (1,0,0) by 90 degrees about (0,0,1) gives about (0,1,0).
  rotation3x3 z = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};

  rotation3x3 mz, rot;
  Mat3_Multiply(m, z, mz);
  Mat3_Multiply(mz, mt, rot);
  // point is read again for each component, so out must be a different array.
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(Vec3_DotDouble(rot[i], point));
}

int Vec3_Equal(const vec_xyz a, const vec_xyz b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void Vec3_Add(const vec_xyz a, const vec_xyz b, vec_xyz out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] + b[i];
}

void Vec3_Copy(const vec_xyz in, vec_xyz out) { std::memmove(out, in, sizeof(vec_xyz)); }

void Vec3_ToAngles(const vec_xyz v, vec_xyz angles) {
  // A vertical v has flat 0, which atan2 accepts: (0,0,1) gives pitch -90 and yaw 0. Yaw comes out
  // between -180 and 180, not in AngleWrap's range.
  double flat = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1]);
  angles[0] = static_cast<float>(-std::atan2(double{v[2]}, flat) / DEG_TO_RAD);
  angles[1] = static_cast<float>(std::atan2(double{v[1]}, double{v[0]}) / DEG_TO_RAD);
  angles[2] = 0;
}

// out must not be a or b, whose elements are still read after the first ones are stored.
void Mat3_Multiply(const rotation3x3 a, const rotation3x3 b, rotation3x3 out) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      out[i][j] = static_cast<float>(double{a[i][0]} * b[0][j] + double{a[i][1]} * b[1][j] +
                                     double{a[i][2]} * b[2][j]);
}

void Mat3x4_Multiply(const affine3x4 a, const affine3x4 b, affine3x4 out) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++) {
      double v = double{a[i][0]} * b[0][j] + double{a[i][1]} * b[1][j] + double{a[i][2]} * b[2][j];
      // The unstored fourth row counts as 0 0 0 1, so a's translation enters only the last column.
      // The product applies b first, then a.
      if (j == 3) v += a[i][3];
      out[i][j] = static_cast<float>(v);
    }
  }
}

void FloorDivMod(double numerator, double denominator, int *quotient, int *remainder) {
  // NaN is refused with the non-positive denominators.
  if (!(denominator > 0)) Sys_Fatal("FloorDivMod: bad denominator %f\n", denominator);
  if (numerator >= 0) {
    double x = std::floor(numerator / denominator);
    *quotient = Float_TruncToInt(x);
    *remainder = Float_TruncToInt(std::floor(numerator - x * denominator));
    return;
  }
  // Divides the magnitude, then corrects downwards if anything is left over: -7 by 2 gives x = 3
  // and r = 1, hence quotient -4 and remainder 1.
  double x = std::floor(-numerator / denominator);
  int r = Float_TruncToInt(std::floor(-numerator - x * denominator));
  // Negated in unsigned arithmetic: the out-of-range marker must not overflow.
  int q = static_cast<int>(0u - static_cast<uint32_t>(Float_TruncToInt(x)));
  if (r == 0) {
    *quotient = q;
    *remainder = 0;
  } else {
    *quotient = static_cast<int>(static_cast<uint32_t>(q) - 1u);
    *remainder = static_cast<int>(static_cast<uint32_t>(Float_TruncToInt(denominator)) -
                                  static_cast<uint32_t>(r));
  }
}

int EuclidGcd(int a, int b) {
  // The operands are meant to be non-negative; working on magnitudes keeps
  // a negative one from looping for ever.
  uint32_t x = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t y = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  // Reduces the larger value by the smaller until one is 0: 12 and 18 become 12 and 6, then 6 and
  // 0, giving 6. Two zeros give 0.
  for (;;) {
    if (y < x) {
      if (y == 0) return static_cast<int>(x);
      x %= y;
      uint32_t t = x;
      x = y;
      y = t;
    } else {
      if (x == 0) return static_cast<int>(y);
      y %= x;
    }
  }
}

int IntLog2(unsigned n) {
  int count = 0;
  // Both 0 and 1 skip the loop and give 0; 1000 gives 9.
  while (n > 1) {
    n >>= 1;
    count++;
  }
  return count;
}

uint32_t FixedReciprocal(int a) {
  // At 256 the quotient would be 2^32, one more than the result can hold. The test also catches
  // zero and negative values before the division.
  if (a <= 256) return 0xFFFFFFFFu;
  return static_cast<uint32_t>((uint64_t{1} << 40) / static_cast<uint64_t>(a));
}
