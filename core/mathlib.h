// Vector math: three-component vectors, 3x3 and 3x4 matrices, the box and
// plane test and a few integer helpers shared by physics, view and both
// renderers.  Inputs come by pointer, results go through separate output
// pointers.
#pragma once

#include <cmath>
#include <cstdint>

// x, y, z in world units; an angle triple is pitch, yaw, roll in degrees
// (a positive pitch looks down).
typedef float vec_xyz[3];
typedef float rotation3x3[3][3];  // row-major
typedef float affine3x4[3][4];    // columns 0-2 the rotation, column 3 the translation

struct plane {
  vec_xyz normal;
  float dist;
  uint8_t type;      // 0-2 axial on x, y, z
  uint8_t signbits;  // bit i set when normal[i] is negative
  uint8_t pad[2];
};

// The software renderer's view vectors, set by its front end each frame
// and read by RotateToView.
extern vec_xyz r_view_forward, r_view_right, r_view_up;

void AnglesToBasis(const vec_xyz angles, vec_xyz forward, vec_xyz right, vec_xyz up);
// Quantises to 1/65536 of a turn and brings the angle into [0, 360).
float AngleWrap(float degrees);
// 1 wholly in front (touching counts as in front), 2 wholly behind, 3 crossing.
int BoxOnPlaneSide(const vec_xyz mins, const vec_xyz maxs, const plane *p);

void Vec3_MulAdd(const vec_xyz start, float scale, const vec_xyz dir, vec_xyz out);
float *Vec3_Scale(const vec_xyz in, float scale, vec_xyz out);
void Vec3_Negate(vec_xyz v);  // by the sign bit, so 0 becomes -0
void Vec3_Cross(const vec_xyz a, const vec_xyz b, vec_xyz out);
// out = point - (point . normal) normal, for a unit normal.
void Vec3_ProjectOnPlane(vec_xyz out, const vec_xyz point, const vec_xyz normal);
// A unit vector orthogonal to the unit vector src.
void Vec3_Perpendicular(vec_xyz out, const vec_xyz src);
void Vec3_RotateAboutAxis(vec_xyz out, const vec_xyz axis, const vec_xyz point, float degrees);
int Vec3_Equal(const vec_xyz a, const vec_xyz b);
void Vec3_Add(const vec_xyz a, const vec_xyz b, vec_xyz out);
void Vec3_Copy(const vec_xyz in, vec_xyz out);
// Pitch and yaw in degrees that look along v; roll 0.
void Vec3_ToAngles(const vec_xyz v, vec_xyz angles);

void Mat3_Multiply(const rotation3x3 a, const rotation3x3 b, rotation3x3 out);
void Mat3x4_Multiply(const affine3x4 a, const affine3x4 b, affine3x4 out);

// Floor division for edge stepping: the quotient rounds toward minus
// infinity and the remainder is never negative.  The denominator must be
// above 0.
void FloorDivMod(double numerator, double denominator, int *quotient, int *remainder);
int EuclidGcd(int a, int b);
// How many times n can be halved while it is above 1.
int IntLog2(unsigned n);
// 2^40 / a for a above 256, else all bits set.
uint32_t FixedReciprocal(int a);

// The helpers of the renderers' per-vertex and per-span work, inline so
// that they cost no call there.  Sums and products are carried in double
// and rounded to float when stored, as the original extended-precision
// code did; each is the same expression wherever it is compiled.
inline double Vec3_DotDouble(const float *a, const float *b) {
  return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}
inline float Vec3_Dot(const vec_xyz a, const vec_xyz b) { return static_cast<float>(Vec3_DotDouble(a, b)); }
inline float Vec3_Length(const vec_xyz v) { return static_cast<float>(std::sqrt(Vec3_DotDouble(v, v))); }
// Scales v to unit length and returns the old length; a zero vector is
// left as it is and gives 0.
inline float Vec3_Normalize(vec_xyz v) {
  float length = Vec3_Length(v);
  if (length != 0) {
    float inverse = 1 / length;
    for (int i = 0; i < 3; i++) v[i] *= inverse;
  }
  return length;
}
inline void Vec3_Sub(const vec_xyz a, const vec_xyz b, vec_xyz out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
// out = (in . right, in . up, in . forward) of the view; out must not be in.
inline void RotateToView(const vec_xyz in, vec_xyz out) {
  out[0] = static_cast<float>(Vec3_DotDouble(in, r_view_right));
  out[1] = static_cast<float>(Vec3_DotDouble(in, r_view_up));
  out[2] = static_cast<float>(Vec3_DotDouble(in, r_view_forward));
}
