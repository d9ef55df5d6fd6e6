// Rasterizer: the per-surface texture gradients, the 8- and 16-pixel
// perspective span drawers, the one-colour fill, the depth spans, and the
// drawing of every surface's spans after the edge sorter.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "core/cvar.h"
#include "render_sw/r_local.h"
#include "render_sw/vid.h"
#include "render_sw/warp.h"

uint8_t *d_viewbuffer;
int32_t d_rowbytes;
uint16_t *d_pzbuffer;
int32_t d_zwidth;
float d_scalemip[3];
int32_t d_minmip;
float d_scale_for_mip;
int32_t d_mip;
uint8_t *d_source;
int32_t d_source_width;
float d_zistepu, d_zistepv, d_ziorigin;
float d_sdivzstepu, d_tdivzstepu, d_sdivzstepv, d_tdivzstepv, d_sdivzorigin, d_tdivzorigin;
int32_t d_sadjust, d_tadjust, d_bbextents, d_bbextentt;
vec_xyz transformed_modelorg;
span_drawer d_spandrawer = D_SpanDrawer16;
int32_t d_viewrow_offset[R_MAX_VIDEO_HEIGHT];

// floor(2^31 / k) for the last segment's divide by k = n - 1.
static const int32_t reciprocal_table[16] = {
    0,         0,         1073741824, 715827882, 536870912, 429496729, 357913941, 306783378,
    268435456, 238609294, 214748364,  195225786, 178956970, 165191049, 153391689, 143165576};

// The difference as the x86 subtract gives it: a coordinate out of range
// converts to 80000000h and the texture minimum is taken from it all the same.
static inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void D_SetTextureGradients(bspsurface *face) {
  float m = 1.0f / static_cast<float>(1 << d_mip);
  vec_xyz s_axis, t_axis;
  RotateToView(face->texinfo->vecs[0], s_axis);
  RotateToView(face->texinfo->vecs[1], t_axis);

  d_sdivzstepu = s_axis[0] * m / xscale;
  d_tdivzstepu = t_axis[0] * m / xscale;
  d_sdivzstepv = -s_axis[1] * m / yscale;
  d_tdivzstepv = -t_axis[1] * m / yscale;
  d_sdivzorigin = s_axis[2] * m - xcenter * d_sdivzstepu - ycenter * d_sdivzstepv;
  d_tdivzorigin = t_axis[2] * m - xcenter * d_tdivzstepu - ycenter * d_tdivzstepv;

  vec_xyz o;
  Vec3_Scale(transformed_modelorg, m, o);
  float t = 65536.0f * m;
  int32_t smin = (int32_t{face->texturemins[0]} << 16) >> d_mip;
  int32_t tmin = (int32_t{face->texturemins[1]} << 16) >> d_mip;
  d_sadjust = R_Trunc(static_cast<float>(WrapSub(R_Trunc(Vec3_Dot(o, s_axis) * 65536 + 0.5f), smin)) +
                      face->texinfo->vecs[0][3] * t);
  d_tadjust = R_Trunc(static_cast<float>(WrapSub(R_Trunc(Vec3_Dot(o, t_axis) * 65536 + 0.5f), tmin)) +
                      face->texinfo->vecs[1][3] * t);
  d_bbextents = ((int32_t{face->extents[0]} << 16) >> d_mip) - 1;
  d_bbextentt = ((int32_t{face->extents[1]} << 16) >> d_mip) - 1;
}

// The sum as the x86 add gives it (an out-of-range conversion is
// 80000000h, and the adjust is added to it all the same).
static inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Texture coordinate of a point of the span, clamped to lo..extent.
static inline int32_t ClampCoord(int32_t v, int32_t lo, int32_t extent) {
  if (v > extent) return extent;
  if (v < lo) return lo;
  return v;
}

// Where a span starts: its s/z, t/z and 1/z, and its first texel
// coordinates clamped to 0..extent.
struct span_start {
  float sdivz, tdivz, zi;
  int32_t s, t;
};

static inline span_start StartSpan(const scan_span *span) {
  span_start st;
  float du = static_cast<float>(span->u), dv = static_cast<float>(span->v);
  st.sdivz = d_sdivzorigin + dv * d_sdivzstepv + du * d_sdivzstepu;
  st.tdivz = d_tdivzorigin + dv * d_tdivzstepv + du * d_tdivzstepu;
  st.zi = d_ziorigin + dv * d_zistepv + du * d_zistepu;
  float z = 65536.0f / st.zi;
  st.s = ClampCoord(WrapAdd(R_Trunc(st.sdivz * z), d_sadjust), 0, d_bbextents);
  st.t = ClampCoord(WrapAdd(R_Trunc(st.tdivz * z), d_tadjust), 0, d_bbextentt);
  return st;
}

// The texel coordinates at a segment end, clamped to lo..extent.
template <int32_t LOW_CLAMP>
static inline void SegmentEnd(float sdivz, float tdivz, float zi, int32_t *s, int32_t *t) {
  float z = 65536.0f / zi;
  *s = ClampCoord(WrapAdd(R_Trunc(sdivz * z), d_sadjust), LOW_CLAMP, d_bbextents);
  *t = ClampCoord(WrapAdd(R_Trunc(tdivz * z), d_tadjust), LOW_CLAMP, d_bbextentt);
}

// The steps over a span's last segment of n pixels, whose end was taken
// at its last pixel: none for one pixel, the difference for two, else the
// difference times floor(2^31 / (n - 1)), which can be one unit short.
static inline void LastSegmentSteps(int n, int32_t s, int32_t t, int32_t snext, int32_t tnext, int32_t *sstep,
                                    int32_t *tstep) {
  if (n <= 1) {
    *sstep = *tstep = 0;
  } else if (n == 2) {
    *sstep = snext - s;
    *tstep = tnext - t;
  } else {
    int64_t r = reciprocal_table[n - 1];
    *sstep = static_cast<int32_t>((int64_t{snext - s} * 2 * r) >> 32);
    *tstep = static_cast<int32_t>((int64_t{tnext - t} * 2 * r) >> 32);
  }
}

// Draws n texels of the surface from 16.16 coordinates s and t, stepped
// as 32-bit adds wrap; when the first and last texel rows agree the run
// reads one row.
static inline void DrawTexelRun(uint8_t *dest, const uint8_t *source, uint32_t source_width, uint32_t s,
                                uint32_t t, uint32_t sstep, uint32_t tstep, int n) {
  if (n > 0 && (t >> 16) == ((t + static_cast<uint32_t>(n - 1) * tstep) >> 16)) {
    const uint8_t *row = source + (t >> 16) * source_width;
    for (int i = 0; i < n; i++) {
      dest[i] = row[s >> 16];
      s += sstep;
    }
    return;
  }
  for (int i = 0; i < n; i++) {
    dest[i] = source[(s >> 16) + (t >> 16) * source_width];
    s += sstep;
    t += tstep;
  }
}

// Segments gathered for drawing, from one span or several of a surface:
// where each starts on screen, its start coordinates and steps, and its
// pixels (N but for a span's last segment).
template <int N>
struct span_segments {
  static constexpr int MAX = 64;
  alignas(16) int32_t s[MAX], t[MAX], sstep[MAX], tstep[MAX];
  uint8_t *dest[MAX];
  int32_t count[MAX];
  int used = 0;
  void Add(uint8_t *d, int32_t s0, int32_t t0, int32_t ss, int32_t ts, int32_t n) {
    s[used] = s0;
    t[used] = t0;
    sstep[used] = ss;
    tstep[used] = ts;
    dest[used] = d;
    count[used] = n;
    used++;
  }
};

// Draws gathered segments one by one.
template <int N>
static void DrawSegmentsScalar(const uint8_t *source, uint32_t source_width, const span_segments<N> &g) {
  for (int k = 0; k < g.used; k++)
    DrawTexelRun(g.dest[k], source, source_width, uint32_t(g.s[k]), uint32_t(g.t[k]), uint32_t(g.sstep[k]),
                 uint32_t(g.tstep[k]), g.count[k]);
}

// Draws gathered segments four at a time, one SSE2 lane each, computing
// the texel offsets (s >> 16) + (t >> 16) * width of a pixel of all four
// at once and then reading the texels one by one.  With every extent
// non-negative the clamps keep both coordinates and every point between
// two segment ends (or the start) inside 0..2^31 - 1, so no run wraps:
// the one-row case needs no test, the logical shift gives s >> 16, and
// the signed 16-bit multiply-add gives the upper half of t times a width
// below 2^15 exactly.
template <int N>
static void DrawSegmentsSSE2(const uint8_t *source, uint32_t source_width, span_segments<N> &g) {
  for (int k = g.used; k & 3; k++) {
    g.s[k] = g.t[k] = g.sstep[k] = g.tstep[k] = 0;
    g.dest[k] = nullptr;
    g.count[k] = 0;
  }
  const __m128i width = _mm_set1_epi32(static_cast<int32_t>(source_width << 16));
  for (int k = 0; k < g.used; k += 4) {
    __m128i sv = _mm_load_si128(reinterpret_cast<const __m128i *>(g.s + k));
    __m128i tv = _mm_load_si128(reinterpret_cast<const __m128i *>(g.t + k));
    const __m128i ss = _mm_load_si128(reinterpret_cast<const __m128i *>(g.sstep + k));
    const __m128i ts = _mm_load_si128(reinterpret_cast<const __m128i *>(g.tstep + k));
    alignas(16) uint32_t offset[N][4];
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) {
      _mm_store_si128(reinterpret_cast<__m128i *>(offset[i]),
                      _mm_add_epi32(_mm_srli_epi32(sv, 16), _mm_madd_epi16(tv, width)));
      sv = _mm_add_epi32(sv, ss);
      tv = _mm_add_epi32(tv, ts);
    }
    for (int l = 0; l < 4; l++) {
      uint8_t *d = g.dest[k + l];
      const int n = g.count[k + l];
      if (n == N) {
        // A full segment goes out eight texels to a store: the same bytes
        // in the same places (x86 is little-endian), with fewer stores.
#pragma GCC unroll 16
        for (int h = 0; h < N; h += 8) {
          uint64_t v = 0;
#pragma GCC unroll 8
          for (int i = 0; i < 8; i++) v |= uint64_t{source[offset[h + i][l]]} << (8 * i);
          std::memcpy(d + h, &v, 8);
        }
      } else {
        for (int i = 0; i < n; i++) d[i] = source[offset[i][l]];
      }
    }
  }
}

// The texel coordinates at four segment ends at once, each lane computed
// as SegmentEnd computes one: the SSE2 divide, multiply and truncation give
// the scalar results lane by lane, the add wraps, and the clamp compares
// signed.
struct segment_ends4 {
  __m128i sadjust, tadjust, low, sextent, textent;
  explicit segment_ends4(int32_t low_clamp)
      : sadjust(_mm_set1_epi32(d_sadjust)), tadjust(_mm_set1_epi32(d_tadjust)), low(_mm_set1_epi32(low_clamp)),
        sextent(_mm_set1_epi32(d_bbextents)), textent(_mm_set1_epi32(d_bbextentt)) {}
  static __m128i Clamp(__m128i v, __m128i lo, __m128i extent) {
    const __m128i above = _mm_cmpgt_epi32(v, extent), below = _mm_cmpgt_epi32(lo, v);
    const __m128i inner = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, v));
    return _mm_or_si128(_mm_and_si128(above, extent), _mm_andnot_si128(above, inner));
  }
  void Compute(__m128 sdivz, __m128 tdivz, __m128 zi, __m128i *s, __m128i *t) const {
    const __m128 z = _mm_div_ps(_mm_set1_ps(65536.0f), zi);
    *s = Clamp(_mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(sdivz, z)), sadjust), low, sextent);
    *t = Clamp(_mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(tdivz, z)), tadjust), low, textent);
  }
};

// The perspective span drawer with segments of N pixels (LOG2 = log2 N):
// s/z, t/z and 1/z are divided out at each segment end and the texel
// coordinates stepped linearly in 16.16 between.  Every segment but a
// span's last is N pixels long; the last is evaluated at its last pixel
// and stepped with the reciprocal table.  The ends of many segments are
// found before any is drawn: their divides do not depend on one another,
// so they overlap instead of stalling each segment.
template <int N, int LOG2, int32_t LOW_CLAMP>
static void SpanDrawer(scan_span *spans) {
  const uint8_t *source = d_source;
  const uint32_t source_width = static_cast<uint32_t>(d_source_width);
  const bool lanes = source_width < 0x8000 && d_bbextents >= 0 && d_bbextentt >= 0;
  const float sdivzstepu = d_sdivzstepu, tdivzstepu = d_tdivzstepu, zistepu = d_zistepu;
  const float sdivzNstepu = sdivzstepu * N, tdivzNstepu = tdivzstepu * N, ziNstepu = zistepu * N;
  span_segments<N> g;
  auto flush = [&] {
    if (lanes) DrawSegmentsSSE2(source, source_width, g);
    else DrawSegmentsScalar(source, source_width, g);
    g.used = 0;
  };
  const segment_ends4 ends(LOW_CLAMP);
  for (scan_span *span = spans; span; span = span->next) {
    uint8_t *dest = d_viewbuffer + d_viewrow_offset[span->v] + span->u;
    int count = span->count;
    const span_start st = StartSpan(span);
    float sdivz = st.sdivz, tdivz = st.tdivz, zi = st.zi;
    int32_t s = st.s, t = st.t;
    // Four full segments at a time, their ends in SSE2 lanes.
    for (; count > 4 * N; count -= 4 * N, dest += 4 * N) {
      if (g.used > g.MAX - 4) flush();  // room for four
      // The four ends are the same running sums as one at a time, put
      // into lanes from registers: a vector load of four scalar stores
      // would wait for them to reach the cache.
      const float sd0 = sdivz += sdivzNstepu, td0 = tdivz += tdivzNstepu, z0 = zi += ziNstepu;
      const float sd1 = sdivz += sdivzNstepu, td1 = tdivz += tdivzNstepu, z1 = zi += ziNstepu;
      const float sd2 = sdivz += sdivzNstepu, td2 = tdivz += tdivzNstepu, z2 = zi += ziNstepu;
      const float sd3 = sdivz += sdivzNstepu, td3 = tdivz += tdivzNstepu, z3 = zi += ziNstepu;
      __m128i send, tend;
      ends.Compute(_mm_setr_ps(sd0, sd1, sd2, sd3), _mm_setr_ps(td0, td1, td2, td3), _mm_setr_ps(z0, z1, z2, z3),
                   &send, &tend);
      const __m128i sstart = _mm_or_si128(_mm_slli_si128(send, 4), _mm_cvtsi32_si128(s));
      const __m128i tstart = _mm_or_si128(_mm_slli_si128(tend, 4), _mm_cvtsi32_si128(t));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(g.s + g.used), sstart);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(g.t + g.used), tstart);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(g.sstep + g.used), _mm_srai_epi32(_mm_sub_epi32(send, sstart), LOG2));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(g.tstep + g.used), _mm_srai_epi32(_mm_sub_epi32(tend, tstart), LOG2));
      for (int k = 0; k < 4; k++) {
        g.dest[g.used + k] = dest + k * N;
        g.count[g.used + k] = N;
      }
      g.used += 4;
      if (g.used == g.MAX) flush();
      s = _mm_cvtsi128_si32(_mm_shuffle_epi32(send, 3));
      t = _mm_cvtsi128_si32(_mm_shuffle_epi32(tend, 3));
    }
    for (; count > N; count -= N, dest += N) {
      sdivz += sdivzNstepu;
      tdivz += tdivzNstepu;
      zi += ziNstepu;
      int32_t send, tend;
      SegmentEnd<LOW_CLAMP>(sdivz, tdivz, zi, &send, &tend);
      g.Add(dest, s, t, (send - s) >> LOG2, (tend - t) >> LOG2, N);
      if (g.used == g.MAX) flush();
      s = send;
      t = tend;
    }
    // The last segment (1 to N pixels); one pixel needs no end.
    int32_t snext = s, tnext = t, sstep, tstep;
    if (count > 1) {
      float k = static_cast<float>(count - 1);
      SegmentEnd<LOW_CLAMP>(sdivz + sdivzstepu * k, tdivz + tdivzstepu * k, zi + zistepu * k, &snext, &tnext);
    }
    LastSegmentSteps(count, s, t, snext, tnext, &sstep, &tstep);
    g.Add(dest, s, t, sstep, tstep, count);
    if (g.used == g.MAX) flush();
  }
  if (g.used) flush();
}

// The sprite form of the 8-pixel drawer: it skips texel 255 and draws a
// texel only where its 1/z is not below the depth buffer's, which it then
// takes.
void D_SpriteSpanDrawer(scan_span *spans) {
  constexpr int N = 8, LOG2 = 3;
  constexpr int32_t LOW_CLAMP = 2048;
  const uint32_t izistep = static_cast<uint32_t>(R_Trunc(d_zistepu * static_cast<float>(0x80000000u)));
  const uint8_t *source = d_source;
  const int32_t source_width = d_source_width;
  const float sdivzNstepu = d_sdivzstepu * N, tdivzNstepu = d_tdivzstepu * N, ziNstepu = d_zistepu * N;
  // 1/z of a segment's pixels 0-3 from its first, and from 0-3 to 4-7, as
  // 32-bit products that wrap.
  const __m128i izi_lanes = _mm_setr_epi32(0, static_cast<int32_t>(izistep), static_cast<int32_t>(2 * izistep),
                                           static_cast<int32_t>(3 * izistep));
  const __m128i izi_step4 = _mm_set1_epi32(static_cast<int32_t>(4 * izistep));
  for (scan_span *span = spans; span; span = span->next) {
    uint8_t *dest = d_viewbuffer + d_viewrow_offset[span->v] + span->u;
    int count = span->count;
    const span_start st = StartSpan(span);
    float sdivz = st.sdivz, tdivz = st.tdivz, zi = st.zi;
    int32_t s = st.s, t = st.t;
    uint16_t *zdest = d_pzbuffer + d_zwidth * span->v + span->u;
    uint32_t izi = static_cast<uint32_t>(R_Trunc(zi * static_cast<float>(0x80000000u)));
    do {
      int n = count >= N ? N : count;
      count -= n;
      int32_t snext, tnext, sstep, tstep;
      if (count) {
        sdivz += sdivzNstepu;
        tdivz += tdivzNstepu;
        zi += ziNstepu;
        SegmentEnd<LOW_CLAMP>(sdivz, tdivz, zi, &snext, &tnext);
        sstep = (snext - s) >> LOG2;
        tstep = (tnext - t) >> LOG2;
      } else {
        // The last segment is evaluated at its last pixel.
        float k = static_cast<float>(n - 1);
        SegmentEnd<LOW_CLAMP>(sdivz + d_sdivzstepu * k, tdivz + d_tdivzstepu * k, zi + d_zistepu * k, &snext, &tnext);
        LastSegmentSteps(n, s, t, snext, tnext, &sstep, &tstep);
      }
      if (n == N) {
        // A full segment in SSE2 lanes, with no branch on the texels,
        // which transparency makes unpredictable: the texels are read one
        // by one as above, the depths are the upper halves of 1/z (the
        // arithmetic shift keeps them in 16-bit range, so the pack does not
        // saturate), and both stores are blends of what the buffers hold,
        // so skipped pixels keep their values.
        uint64_t texels = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) {
          texels |= uint64_t{source[(s >> 16) + (t >> 16) * source_width]} << (8 * i);
          s = static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(sstep));
          t = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(tstep));
        }
        const __m128i lo = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(izi)), izi_lanes);
        const __m128i hi = _mm_add_epi32(lo, izi_step4);
        const __m128i depth = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
        const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i *>(zdest));
        const __m128i texel = _mm_cvtsi64_si128(static_cast<int64_t>(texels));
        const __m128i clear = _mm_cmpeq_epi16(_mm_unpacklo_epi8(texel, _mm_setzero_si128()), _mm_set1_epi16(255));
        const __m128i skip = _mm_or_si128(clear, _mm_cmpgt_epi16(held, depth));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(zdest),
                         _mm_or_si128(_mm_and_si128(skip, held), _mm_andnot_si128(skip, depth)));
        const __m128i skip8 = _mm_packs_epi16(skip, skip);
        const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dest));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dest),
                         _mm_or_si128(_mm_and_si128(skip8, old), _mm_andnot_si128(skip8, texel)));
        dest += N;
        zdest += N;
        izi += static_cast<uint32_t>(N) * izistep;
      } else {
        for (int i = 0; i < n; i++) {
          uint8_t texel = source[(s >> 16) + (t >> 16) * source_width];
          int16_t depth = static_cast<int16_t>(izi >> 16);
          if (texel != 255 && depth >= static_cast<int16_t>(*zdest)) {
            *zdest = static_cast<uint16_t>(depth);
            *dest = texel;
          }
          dest++;
          zdest++;
          izi += izistep;
          s = static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(sstep));
          t = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(tstep));
        }
      }
      s = snext;
      t = tnext;
    } while (count > 0);
  }
}

void D_SpanDrawer8(scan_span *spans) { SpanDrawer<8, 3, 2048>(spans); }
void D_SpanDrawer16(scan_span *spans) { SpanDrawer<16, 4, 4096>(spans); }

void D_FillSpans(scan_span *spans, int color) {
  for (scan_span *span = spans; span; span = span->next)
    std::memset(d_viewbuffer + d_viewrow_offset[span->v] + span->u, color, static_cast<size_t>(span->count));
}

// Depth values of a span: the upper 16 bits of 1/z in 1.31, stepped as
// 32-bit adds wrap.  Eight at a time in SSE2 lanes: the arithmetic shift
// keeps the same low 16 bits as the unsigned one and fits the signed pack
// exactly.  A span of eight or more ends with the eight values before its
// end, izi + i * izistep in wrapping arithmetic as the running sum gives
// them, so the last store rewrites values already there unchanged.
void D_WriteDepthSpans(scan_span *spans) {
  const uint32_t izistep = static_cast<uint32_t>(R_Trunc(d_zistepu * static_cast<float>(0x80000000u)));
  const __m128i step8 = _mm_set1_epi32(static_cast<int32_t>(izistep * 8));
  for (scan_span *span = spans; span; span = span->next) {
    uint16_t *dest = d_pzbuffer + d_zwidth * span->v + span->u;
    int count = span->count;
    float zi = d_ziorigin + static_cast<float>(span->v) * d_zistepv + static_cast<float>(span->u) * d_zistepu;
    if (zi > 0.5f) {
      for (int i = 0; i < count; i++) dest[i] = 0x4000;
      continue;
    }
    uint32_t izi = static_cast<uint32_t>(R_Trunc(zi * static_cast<float>(0x80000000u)));
    __m128i lo = _mm_setr_epi32(static_cast<int32_t>(izi), static_cast<int32_t>(izi + izistep),
                                static_cast<int32_t>(izi + izistep * 2), static_cast<int32_t>(izi + izistep * 3));
    __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(izistep * 4)));
    if (count < 8) {
      for (int i = 0; i < count; i++, izi += izistep) dest[i] = static_cast<uint16_t>(izi >> 16);
      continue;
    }
    const __m128i last_lo = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(izistep * uint32_t(count - 8))));
    const __m128i last_hi = _mm_add_epi32(last_lo, _mm_set1_epi32(static_cast<int32_t>(izistep * 4)));
    for (int i = 0; i < count - 8; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i),
                       _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)));
      lo = _mm_add_epi32(lo, step8);
      hi = _mm_add_epi32(hi, step8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + count - 8),
                     _mm_packs_epi32(_mm_srai_epi32(last_lo, 16), _mm_srai_epi32(last_hi, 16)));
  }
}

int D_ChooseMip(float scale) {
  int mip;
  if (scale >= d_scalemip[0]) mip = 0;
  else if (scale >= d_scalemip[1]) mip = 1;
  else if (scale >= d_scalemip[2]) mip = 2;
  else mip = 3;
  return mip < d_minmip ? d_minmip : mip;
}

// Makes a brush entity's surface current: its entity, the view rotated
// into its frame and its origin in view space.
static void EnterSubmodel(scan_surface *s) {
  currententity = s->entity;
  vec_xyz local;
  Vec3_Sub(r_viewdef.origin, currententity->origin, local);
  RotateToView(local, transformed_modelorg);
  R_RotateBrushEntity();
}

static void LeaveSubmodel(const vec_xyz world_transformed) {
  currententity = &r_worldentity;
  Vec3_Copy(world_transformed, transformed_modelorg);
  Vec3_Copy(base_vpn, r_view_forward);
  Vec3_Copy(base_vright, r_view_right);
  Vec3_Copy(base_vup, r_view_up);
  Vec3_Copy(base_modelorg, modelorg);
  R_BuildFrustum();
}

void D_RenderSurfaceSpans() {
  currententity = &r_worldentity;
  RotateToView(modelorg, transformed_modelorg);
  vec_xyz world_transformed;
  Vec3_Copy(transformed_modelorg, world_transformed);

  if (r_drawflat->number != 0) {
    for (scan_surface *s = &surfaces[1]; s < surface_p; s++) {
      if (!s->spans) continue;
      d_zistepu = s->zi_step_u;
      d_zistepv = s->zi_step_v;
      d_ziorigin = s->zi_origin;
      int color = 0;
      if (s->face) {
        const model *m = s->entity && s->entity->model ? s->entity->model : cl.worldmodel;
        color = static_cast<int>((reinterpret_cast<const uint8_t *>(s->face) -
                                  reinterpret_cast<const uint8_t *>(m->surfaces)) & 0xFF);
      }
      D_FillSpans(s->spans, color);
      D_WriteDepthSpans(s->spans);
    }
    return;
  }

  for (scan_surface *s = &surfaces[1]; s < surface_p; s++) {
    if (!s->spans) continue;
    c_surfaces_drawn++;
    d_zistepu = s->zi_step_u;
    d_zistepv = s->zi_step_v;
    d_ziorigin = s->zi_origin;
    if (s->flags & SURF_DRAWSKY) {
      D_DrawSkySpans(s->spans);
      D_WriteDepthSpans(s->spans);
    } else if (s->flags & SURF_BACKGROUND) {
      // Gradients that put the background effectively at infinity.
      d_zistepu = 0;
      d_zistepv = 0;
      d_ziorigin = -0.9f;
      D_FillSpans(s->spans, R_Trunc(r_clearcolor->number) & 0xFF);
      D_WriteDepthSpans(s->spans);
    } else if (s->flags & SURF_DRAWTURB) {
      // Straight from the unlit texture, bypassing the surface cache.
      if (s->in_submodel) EnterSubmodel(s);
      texture *tx = R_TextureAnimation(s->face->texinfo->texture);
      d_mip = 0;
      d_source = reinterpret_cast<uint8_t *>(tx) + tx->offsets[0];
      d_source_width = static_cast<int32_t>(tx->width);
      d_source_height = static_cast<int32_t>(tx->height);
      D_SetTextureGradients(s->face);
      D_DrawTurbulentSpans(s->spans);
      D_WriteDepthSpans(s->spans);
      if (s->in_submodel) LeaveSubmodel(world_transformed);
    } else {
      if (s->in_submodel) EnterSubmodel(s);
      bspsurface *face = s->face;
      int mip = D_ChooseMip(s->nearzi * d_scale_for_mip * face->texinfo->mipadjust);
      // A face too large for a cache block at this level is drawn from the
      // next coarser level that fits, and not at all when none does.
      while (mip < 4 && !D_SurfaceFits(face, mip)) mip++;
      if (mip < 4) {
        d_mip = mip;
        surfcache *block = D_FetchLitSurface(face, mip);
        d_source = block->data();
        d_source_width = static_cast<int32_t>(block->width);
        D_SetTextureGradients(face);
        d_spandrawer(s->spans);
      }
      D_WriteDepthSpans(s->spans);
      if (s->in_submodel) LeaveSubmodel(world_transformed);
    }
  }
}
