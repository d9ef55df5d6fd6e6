// The sky, the turbulent surfaces and the under-water warp, and the sine
// tables the last two share.
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "core/console.h"
#include "render_sw/r_local.h"
#include "render_sw/warp.h"

int32_t turb_table[WARP_TABLE_SIZE];
int32_t warp_table[WARP_TABLE_SIZE];

// Every entry from the formula in double precision: the step uses 3.14159,
// so the tables only nearly repeat after 128 entries and none is copied.
void R_BuildWarpTables() {
  for (int i = 0; i < WARP_TABLE_SIZE; i++) {
    double x = i * 3.14159 * 2 / 128;
    turb_table[i] = static_cast<int32_t>(std::sin(x) * 8 * 65536 + 524288);
    warp_table[i] = static_cast<int32_t>(std::sin(x) * 3 + 3);
  }
}

// ---- sky ----

uint8_t r_sky_composite[128 * 256];
static uint8_t sky_front[128 * 131], sky_mask[128 * 131];
float r_sky_time;
static int sky_composed, sky_last_shift = -1;

void R_SplitSkyLayers(texture *tx) {
  std::memset(r_sky_composite, 0, sizeof r_sky_composite);
  std::memset(sky_front, 0, sizeof sky_front);
  std::memset(sky_mask, 0, sizeof sky_mask);
  sky_last_shift = -1;
  if (tx->width != 256 || tx->height != 128) {
    Con_WarnMessage("R_SplitSkyLayers: sky texture %s is %ux%u, not 256x128; not drawn\n", tx->name, tx->width,
                    tx->height);
    return;
  }
  const uint8_t *src = reinterpret_cast<const uint8_t *>(tx) + tx->offsets[0];
  for (int i = 0; i < 128; i++) {
    for (int j = 0; j < 131; j++) {
      uint8_t p = src[i * 256 + (j & 127)];
      sky_front[i * 131 + j] = p;
      sky_mask[i * 131 + j] = p ? 0 : 255;
    }
    std::memcpy(r_sky_composite + i * 256 + 128, src + i * 256 + 128, 128);
  }
}

void R_SetSkyTime() {
  const double period = 128.0 * 8 * 2 / (2 * 2);  // 128 * (8 / g) * (2 / g), g = gcd(8, 2)
  double t = cl.time;
  r_sky_time = static_cast<float>(t - static_cast<int>(t / period) * period);
  sky_composed = 0;
}

void R_ComposeSky() {
  if (sky_composed) return;
  sky_composed = 1;
  int shift = R_Trunc(r_sky_time * 8);
  if (shift == sky_last_shift) return;
  sky_last_shift = shift;
  for (int y = 0; y < 128; y++) {
    uint8_t *row = r_sky_composite + y * 256;
    for (int x = 0; x < 128; x += 4) {
      int o = ((y + shift) & 127) * 131 + ((x + shift) & 127);
      for (int k = 0; k < 4; k++) row[x + k] = static_cast<uint8_t>((row[128 + x + k] & sky_mask[o + k]) | sky_front[o + k]);
    }
  }
}

// The sky texel coordinates (16.16) seen through screen pixels u[0..3] of
// row v: the direction is flattened vertically so that the sky reads as a
// dome.  Each lane is the scalar computation: the float products and sums
// in the same order, the squared length summed in double and its root
// taken in double as in Vec3_Normalize, a zero direction left unscaled,
// and the truncation giving 80000000h out of range.
static void SkyDirections(const int32_t *u, int v, int32_t *s, int32_t *t) {
  const float m = static_cast<float>(r_viewdef.vrect.width > r_viewdef.vrect.height ? r_viewdef.vrect.width
                                                                                     : r_viewdef.vrect.height);
  const __m128 vm = _mm_set1_ps(m);
  const __m128i du = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u)), _mm_set1_epi32(vid.width >> 1));
  const __m128 wu = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(8192.0f), _mm_cvtepi32_ps(du)), vm);
  const float wv = 8192.0f * static_cast<float>((vid.height >> 1) - v) / m;
  __m128 d[3];
  for (int i = 0; i < 3; i++)
    d[i] = _mm_add_ps(_mm_add_ps(_mm_set1_ps(4096.0f * vpn[i]), _mm_mul_ps(wu, _mm_set1_ps(vright[i]))),
                      _mm_set1_ps(wv * vup[i]));
  d[2] = _mm_mul_ps(d[2], _mm_set1_ps(3.0f));
  // The length in double, two lanes at a time.
  __m128d lo[3], hi[3];
  for (int i = 0; i < 3; i++) {
    lo[i] = _mm_cvtps_pd(d[i]);
    hi[i] = _mm_cvtps_pd(_mm_movehl_ps(d[i], d[i]));
  }
  const __m128d sum_lo =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(lo[0], lo[0]), _mm_mul_pd(lo[1], lo[1])), _mm_mul_pd(lo[2], lo[2]));
  const __m128d sum_hi =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(hi[0], hi[0]), _mm_mul_pd(hi[1], hi[1])), _mm_mul_pd(hi[2], hi[2]));
  const __m128 length = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sqrt_pd(sum_lo)), _mm_cvtpd_ps(_mm_sqrt_pd(sum_hi)));
  const __m128 nonzero = _mm_cmpneq_ps(length, _mm_setzero_ps());
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
  const __m128 scale = _mm_or_ps(_mm_and_ps(nonzero, inverse), _mm_andnot_ps(nonzero, _mm_set1_ps(1.0f)));
  const __m128 time = _mm_set1_ps(r_sky_time * 8), k378 = _mm_set1_ps(378.0f), k65536 = _mm_set1_ps(65536.0f);
  for (int i = 0; i < 2; i++) {
    // A zero direction is left as it is: scaling it by 1 keeps it.
    const __m128 di = _mm_mul_ps(d[i], scale);
    const __m128i r = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(time, _mm_mul_ps(k378, di)), k65536));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(i ? t : s), r);
  }
}

// The composite's offsets of n sky pixels (n a multiple of 4) from 16.16
// coordinates stepped as 32-bit adds wrap: lane i starts at s + i * sstep,
// the same sum, and (t >> 16) & 127 and (s >> 16) & 127 keep the same bits
// whichever way the shift fills.
static inline void SkyOffsets(uint32_t s, uint32_t t, uint32_t sstep, uint32_t tstep, int n, uint32_t *offset) {
  __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(s)),
                             _mm_setr_epi32(0, static_cast<int32_t>(sstep), static_cast<int32_t>(sstep * 2),
                                            static_cast<int32_t>(sstep * 3)));
  __m128i tv = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(t)),
                             _mm_setr_epi32(0, static_cast<int32_t>(tstep), static_cast<int32_t>(tstep * 2),
                                            static_cast<int32_t>(tstep * 3)));
  const __m128i s4 = _mm_set1_epi32(static_cast<int32_t>(sstep * 4)), t4 = _mm_set1_epi32(static_cast<int32_t>(tstep * 4));
  const __m128i smask = _mm_set1_epi32(127), tmask = _mm_set1_epi32(127 << 8);
  for (int i = 0; i < n; i += 4) {
    const __m128i o = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(tv, 8), tmask), _mm_and_si128(_mm_srli_epi32(sv, 16), smask));
    _mm_store_si128(reinterpret_cast<__m128i *>(offset + i), o);
    sv = _mm_add_epi32(sv, s4);
    tv = _mm_add_epi32(tv, t4);
  }
}

// Sky spans in segments of 32 pixels: the directions at every segment end
// of a span are found four at a time first, then each segment is stepped
// linearly; a span's last segment is evaluated at its last pixel.
void D_DrawSkySpans(scan_span *spans) {
  R_ComposeSky();
  // The widest span has 2040 / 32 + 2 points; room for a whole group more.
  alignas(16) int32_t us[72], ss[72], ts[72];
  alignas(16) uint32_t offset[32];
  for (scan_span *span = spans; span; span = span->next) {
    uint8_t *dest = d_viewbuffer + d_viewrow_offset[span->v] + span->u;
    const int count = span->count;
    if (count <= 0) continue;
    const int full = (count - 1) >> 5;  // segments of 32 before the last
    const int points = full + 2;
    for (int k = 0; k <= full; k++) us[k] = span->u + 32 * k;
    us[full + 1] = span->u + count - 1;
    for (int k = points; k & 3; k++) us[k] = span->u;  // whole groups, defined values
    for (int k = 0; k < points; k += 4) SkyDirections(us + k, span->v, ss + k, ts + k);
    for (int k = 0; k <= full; k++) {
      const int32_t s = ss[k], t = ts[k];
      int n = 32;
      int32_t sstep, tstep;
      if (k < full) {
        sstep = static_cast<int32_t>(static_cast<uint32_t>(ss[k + 1]) - static_cast<uint32_t>(s)) >> 5;
        tstep = static_cast<int32_t>(static_cast<uint32_t>(ts[k + 1]) - static_cast<uint32_t>(t)) >> 5;
      } else {
        n = count - 32 * full;
        sstep = n > 1 ? static_cast<int32_t>((int64_t{ss[k + 1]} - s) / (n - 1)) : 0;
        tstep = n > 1 ? static_cast<int32_t>((int64_t{ts[k + 1]} - t) / (n - 1)) : 0;
      }
      SkyOffsets(static_cast<uint32_t>(s), static_cast<uint32_t>(t), static_cast<uint32_t>(sstep),
                 static_cast<uint32_t>(tstep), (n + 3) & ~3, offset);
      if (n == 32) {
        // Eight texels to a store: the same bytes in the same places (x86
        // is little-endian).
        for (int h = 0; h < 32; h += 8) {
          uint64_t w = 0;
          for (int i = 0; i < 8; i++) w |= uint64_t{r_sky_composite[offset[h + i]]} << (8 * i);
          std::memcpy(dest + h, &w, 8);
        }
      } else {
        for (int i = 0; i < n; i++) dest[i] = r_sky_composite[offset[i]];
      }
      dest += n;
    }
  }
}

// ---- turbulent surfaces ----

int32_t d_source_height;

// Texture coordinate of a point of the span, clamped to lo..extent.
static inline int32_t Clamp(int32_t v, int32_t lo, int32_t extent) { return v > extent ? extent : v < lo ? lo : v; }

static inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Perspective-correct s and t in pieces of 16 pixels, each texel displaced
// by the sine of the other coordinate; the texture wraps by its own size.
void D_DrawTurbulentSpans(scan_span *spans) {
  const int32_t *turb = turb_table + (R_Trunc(static_cast<float>(cl.time * 20)) & 127);
  const uint8_t *source = d_source;
  const int32_t w = d_source_width > 0 ? d_source_width : 1, h = d_source_height > 0 ? d_source_height : 1;
  const bool pow2 = !(w & (w - 1)) && !(h & (h - 1));
  const float sdivz16 = d_sdivzstepu * 16, tdivz16 = d_tdivzstepu * 16, zi16 = d_zistepu * 16;
  for (scan_span *span = spans; span; span = span->next) {
    uint8_t *dest = d_viewbuffer + d_viewrow_offset[span->v] + span->u;
    int count = span->count;
    float du = static_cast<float>(span->u), dv = static_cast<float>(span->v);
    float sdivz = d_sdivzorigin + dv * d_sdivzstepv + du * d_sdivzstepu;
    float tdivz = d_tdivzorigin + dv * d_tdivzstepv + du * d_tdivzstepu;
    float zi = d_ziorigin + dv * d_zistepv + du * d_zistepu;
    float z = 65536.0f / zi;
    int32_t s = Clamp(Add(R_Trunc(sdivz * z), d_sadjust), 0, d_bbextents);
    int32_t t = Clamp(Add(R_Trunc(tdivz * z), d_tadjust), 0, d_bbextentt);
    do {
      int n = count > 16 ? 16 : count;
      count -= n;
      int32_t snext, tnext, sstep = 0, tstep = 0;
      if (count) {
        sdivz += sdivz16;
        tdivz += tdivz16;
        zi += zi16;
        z = 65536.0f / zi;
        snext = Clamp(Add(R_Trunc(sdivz * z), d_sadjust), 16, d_bbextents);
        tnext = Clamp(Add(R_Trunc(tdivz * z), d_tadjust), 16, d_bbextentt);
        sstep = (snext - s) >> 4;
        tstep = (tnext - t) >> 4;
      } else {
        float k = static_cast<float>(n - 1);
        sdivz += d_sdivzstepu * k;
        tdivz += d_tdivzstepu * k;
        zi += d_zistepu * k;
        z = 65536.0f / zi;
        snext = Clamp(Add(R_Trunc(sdivz * z), d_sadjust), 16, d_bbextents);
        tnext = Clamp(Add(R_Trunc(tdivz * z), d_tadjust), 16, d_bbextentt);
        if (n > 1) {
          sstep = (snext - s) / (n - 1);
          tstep = (tnext - t) / (n - 1);
        }
      }
      s &= 0x7FFFFF;
      t &= 0x7FFFFF;
      for (int i = 0; i < n; i++) {
        int32_t ss = (s + turb[(t >> 16) & 127]) >> 16;
        int32_t tt = (t + turb[(s >> 16) & 127]) >> 16;
        if (pow2) {
          ss &= w - 1;
          tt &= h - 1;
        } else {
          ss %= w;
          tt %= h;
        }
        *dest++ = source[tt * w + ss];
        s = Add(s, sstep);
        t = Add(t, tstep);
      }
      s = snext;
      t = tnext;
    } while (count > 0);
  }
}

// ---- under-water warp ----

void D_WarpView() {
  static int32_t rows[R_MAX_VIDEO_HEIGHT + 6], cols[R_MAX_VIDEO_WIDTH + 6];
  const pixelrect &src = r_viewdef.vrect;  // in the warp buffer
  const pixelrect &dst = scr_vrect;        // on the screen
  int W = dst.width, H = dst.height;
  if (W > R_MAX_VIDEO_WIDTH) W = R_MAX_VIDEO_WIDTH;
  if (H > R_MAX_VIDEO_HEIGHT) H = R_MAX_VIDEO_HEIGHT;
  if (W <= 0 || H <= 0) return;
  float w = static_cast<float>(src.width), h = static_cast<float>(src.height);
  for (int v = 0; v < H + 6; v++)
    rows[v] = src.y + R_Trunc(static_cast<float>(v) * (h / static_cast<float>(H)) * h / (h + 6));
  for (int u = 0; u < W + 6; u++)
    cols[u] = src.x + R_Trunc(static_cast<float>(u) * (w / static_cast<float>(W)) * w / (w + 6));
  const int32_t *turb = warp_table + (R_Trunc(static_cast<float>(cl.time * 20)) & 127);
  for (int v = 0; v < H; v++) {
    uint8_t *dest = vid.buffer + (dst.y + v) * vid.row_stride + dst.x;
    const int32_t *col = cols + turb[v];
    for (int u = 0; u < W; u++) dest[u] = d_warpbuffer[rows[v + turb[u]] * R_WARP_WIDTH + col[u]];
  }
}
