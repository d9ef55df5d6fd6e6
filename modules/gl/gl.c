/* The GL library module.  OpenGL comes from Mesa's off-screen renderer,
 * which draws into a colour buffer of the module's own; the module offers
 * the DMesa context interface on top of it (or, built with
 * GL_CONTEXT_FXMESA or GL_CONTEXT_SAGE, one of the other two that such a
 * library may offer) and the GL entry points by their own names.  A buffer swap hands the finished picture to the
 * stand-in's monitor (standin_accel_show), which shows the accelerator's
 * frames until the context is destroyed.
 *
 * Imports: the allocator from the program's export table, the monitor from
 * the stand-in's, and the off-screen renderer's OSMesa* functions from its
 * library (a needed library of this module). */
#include <stddef.h>
#include <stdint.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include "render_gl/gl_entry_list.h"

extern void *calloc(size_t count, size_t size);
extern void free(void *p);
extern void standin_accel_show(int width, int height, const void *rgba);
extern void standin_accel_release(void);

/* The GL entry points of the renderer library, found once. */
#define GL_ENTRY(result, name, params, args) static result(*real_##name) params;
GL_ENTRY_LIST
#undef GL_ENTRY

static int entries_found;

static int FindEntries(void) {
  if (entries_found) return 1;
#define GL_ENTRY(result, name, params, args)                                   \
  real_##name = (result(*) params)(void *)OSMesaGetProcAddress(#name);         \
  if (!real_##name) return 0;
  GL_ENTRY_LIST
#undef GL_ENTRY
  entries_found = 1;
  return 1;
}

/* Each entry point of this library passes its call on. */
#define GL_ENTRY(result, name, params, args) \
  result GLAPIENTRY name params { return real_##name args; }
GL_ENTRY_LIST
#undef GL_ENTRY

/* --- the drawing buffer ------------------------------------------- */
typedef struct {
  int width, height;
  uint8_t *pixels; /* RGBA, rows from the bottom up */
} gl_buffer;

static gl_buffer *current_buffer;

static gl_buffer *NewBuffer(int width, int height) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return NULL;
  gl_buffer *b = (gl_buffer *)calloc(1, sizeof *b);
  if (!b) return NULL;
  b->pixels = (uint8_t *)calloc((size_t)width * (size_t)height, 4);
  if (!b->pixels) {
    free(b);
    return NULL;
  }
  b->width = width;
  b->height = height;
  return b;
}

static void FreeBuffer(gl_buffer *b) {
  if (!b) return;
  if (b == current_buffer) current_buffer = NULL;
  free(b->pixels);
  free(b);
}

static int Bind(OSMesaContext c, gl_buffer *b) {
  if (!c || !b) return 0;
  if (!OSMesaMakeCurrent(c, b->pixels, GL_UNSIGNED_BYTE, b->width, b->height)) return 0;
  if (!FindEntries()) return 0;
  current_buffer = b;
  return 1;
}

static void Show(gl_buffer *b) {
  if (!b || b != current_buffer) return;
  real_glFinish();
  standin_accel_show(b->width, b->height, b->pixels);
}

static void ReleaseMonitor(void) {
  current_buffer = NULL;
  standin_accel_release();
}

#if defined(GL_CONTEXT_FXMESA) || defined(GL_CONTEXT_SAGE)
/* A context with its own buffer (fxMesa, SAGE). */
typedef struct {
  OSMesaContext osmesa;
  gl_buffer *buffer;
} screen_context;

static void CloseScreenContext(screen_context *ctx) {
  OSMesaDestroyContext(ctx->osmesa);
  FreeBuffer(ctx->buffer);
  free(ctx);
  ReleaseMonitor();
}
#endif

#if defined(GL_CONTEXT_FXMESA)
/* --- the fxMesa context interface ------------------------------------
 * One context on the whole screen at a Glide resolution code. */
typedef screen_context fx_context;

static const int fx_sizes[16][2] = {
    {320, 200}, {320, 240}, {400, 256}, {512, 384}, {640, 200},  {640, 350},
    {640, 400}, {640, 480}, {800, 600}, {960, 720}, {856, 480},  {512, 256},
    {1024, 768}, {1280, 1024}, {1600, 1200}, {400, 300}};

static fx_context *fx_current;

static fx_context *FxOpen(int width, int height, const GLint *attributes) {
  int depth = 0;
  for (const GLint *a = attributes; a && *a; a++)
    if (*a == 12) depth = 16; /* depth size: the next word */
  fx_context *ctx = (fx_context *)calloc(1, sizeof *ctx);
  if (!ctx) return NULL;
  ctx->osmesa = OSMesaCreateContextExt(OSMESA_RGBA, depth, 0, 0, NULL);
  ctx->buffer = NewBuffer(width, height);
  if (!ctx->osmesa || !ctx->buffer) {
    if (ctx->osmesa) OSMesaDestroyContext(ctx->osmesa);
    FreeBuffer(ctx->buffer);
    free(ctx);
    return NULL;
  }
  return ctx;
}

fx_context *fxMesaCreateContext(GLuint window, GLint resolution, GLint refresh,
                                const GLint *attributes) {
  (void)window;
  (void)refresh;
  if (resolution < 0 || resolution > 15) return NULL;
  return FxOpen(fx_sizes[resolution][0], fx_sizes[resolution][1], attributes);
}

fx_context *fxMesaCreateBestContext(GLuint window, GLint width, GLint height,
                                    const GLint *attributes) {
  (void)window;
  return FxOpen(width, height, attributes);
}

void fxMesaMakeCurrent(fx_context *ctx) {
  if (ctx && Bind(ctx->osmesa, ctx->buffer)) fx_current = ctx;
}

void fxMesaDestroyContext(fx_context *ctx) {
  if (!ctx) return;
  if (ctx == fx_current) fx_current = NULL;
  CloseScreenContext(ctx);
}

void fxMesaSwapBuffers(void) {
  if (fx_current) Show(fx_current->buffer);
}

void *fxMesaGetProcAddress(const char *name) { return (void *)OSMesaGetProcAddress(name); }

#elif defined(GL_CONTEXT_SAGE)
/* --- the SAGE context interface ---------------------------------------
 * Up to 16 bits per pixel; a context is bound to a window of a size. */
typedef screen_context sage_context;

static int sage_started;
static sage_context *sage_bound;

int sage_init(void) {
  sage_started = 1;
  return 16;
}

sage_context *sage_open(int double_buffer, int red, int green, int blue, int alpha, int depth,
                        int stencil) {
  (void)double_buffer;
  (void)red;
  (void)green;
  (void)blue;
  (void)alpha;
  if (!sage_started) return NULL;
  sage_context *ctx = (sage_context *)calloc(1, sizeof *ctx);
  if (!ctx) return NULL;
  ctx->osmesa = OSMesaCreateContextExt(OSMESA_RGBA, depth, stencil, 0, NULL);
  if (!ctx->osmesa) {
    free(ctx);
    return NULL;
  }
  return ctx;
}

int sage_bind(sage_context *ctx, unsigned long window, int width, int height) {
  (void)window;
  if (!ctx) { /* unbind */
    sage_bound = NULL;
    return 0;
  }
  FreeBuffer(ctx->buffer);
  ctx->buffer = NewBuffer(width, height);
  if (!Bind(ctx->osmesa, ctx->buffer)) return -1;
  sage_bound = ctx;
  return 0;
}

void sage_shut(sage_context *ctx) {
  if (!ctx) return;
  if (ctx == sage_bound) sage_bound = NULL;
  CloseScreenContext(ctx);
}

void sage_fini(void) { sage_started = 0; }

void sage_swap(int interval) {
  (void)interval;
  if (sage_bound) Show(sage_bound->buffer);
}

void *sage_GetProcAddress(const char *name) { return (void *)OSMesaGetProcAddress(name); }

#else
/* --- the DMesa context interface ------------------------------------ */
typedef struct {
  int width, height;
  int depth_bits, stencil_bits, accum_bits;
} dmesa_visual;

typedef struct {
  OSMesaContext osmesa;
} dmesa_context;

dmesa_visual *DMesaCreateVisual(GLint width, GLint height, GLint color_depth, GLint refresh,
                                GLboolean double_buffer, GLboolean rgb_mode, GLint alpha_size,
                                GLint depth_size, GLint stencil_size, GLint accum_size) {
  (void)color_depth;
  (void)refresh;
  (void)double_buffer;
  (void)alpha_size;
  if (!rgb_mode || width <= 0 || height <= 0 || width > 4096 || height > 4096) return NULL;
  dmesa_visual *v = (dmesa_visual *)calloc(1, sizeof *v);
  if (!v) return NULL;
  v->width = width;
  v->height = height;
  v->depth_bits = depth_size;
  v->stencil_bits = stencil_size;
  v->accum_bits = accum_size;
  return v;
}

void DMesaDestroyVisual(dmesa_visual *v) { free(v); }

dmesa_context *DMesaCreateContext(dmesa_visual *v, dmesa_context *share) {
  if (!v) return NULL;
  OSMesaContext c = OSMesaCreateContextExt(OSMESA_RGBA, v->depth_bits, v->stencil_bits,
                                           v->accum_bits, share ? share->osmesa : NULL);
  if (!c) return NULL;
  dmesa_context *ctx = (dmesa_context *)calloc(1, sizeof *ctx);
  if (!ctx) {
    OSMesaDestroyContext(c);
    return NULL;
  }
  ctx->osmesa = c;
  return ctx;
}

void DMesaDestroyContext(dmesa_context *ctx) {
  if (!ctx) return;
  OSMesaDestroyContext(ctx->osmesa);
  free(ctx);
  ReleaseMonitor();
}

gl_buffer *DMesaCreateBuffer(dmesa_visual *v, GLint x, GLint y, GLint width, GLint height) {
  (void)x;
  (void)y;
  if (!v || width > v->width || height > v->height) return NULL;
  return NewBuffer(width, height);
}

void DMesaDestroyBuffer(gl_buffer *b) { FreeBuffer(b); }

GLboolean DMesaMakeCurrent(dmesa_context *ctx, gl_buffer *b) {
  return ctx && Bind(ctx->osmesa, b) ? GL_TRUE : GL_FALSE;
}

void DMesaSwapBuffers(gl_buffer *b) { Show(b); }

void *DMesaGetProcAddress(const char *name) { return (void *)OSMesaGetProcAddress(name); }
#endif
