/* The GL library module.  OpenGL comes from Mesa's off-screen renderer,
 * which draws into a colour buffer of the module's own; the module offers
 * the DMesa context interface on top of it and the GL entry points by
 * their own names.  A buffer swap hands the finished picture to the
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

/* --- the DMesa context interface ------------------------------------ */
typedef struct {
  int width, height;
  int depth_bits, stencil_bits, accum_bits;
} dmesa_visual;

typedef struct {
  OSMesaContext osmesa;
} dmesa_context;

typedef struct {
  int width, height;
  uint8_t *pixels; /* RGBA, rows from the bottom up */
} dmesa_buffer;

static dmesa_buffer *current_buffer;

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
  current_buffer = NULL;
  standin_accel_release();
}

dmesa_buffer *DMesaCreateBuffer(dmesa_visual *v, GLint x, GLint y, GLint width, GLint height) {
  (void)x;
  (void)y;
  if (!v || width <= 0 || height <= 0 || width > v->width || height > v->height) return NULL;
  dmesa_buffer *b = (dmesa_buffer *)calloc(1, sizeof *b);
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

void DMesaDestroyBuffer(dmesa_buffer *b) {
  if (!b) return;
  if (b == current_buffer) current_buffer = NULL;
  free(b->pixels);
  free(b);
}

GLboolean DMesaMakeCurrent(dmesa_context *ctx, dmesa_buffer *b) {
  if (!ctx || !b) return GL_FALSE;
  if (!OSMesaMakeCurrent(ctx->osmesa, b->pixels, GL_UNSIGNED_BYTE, b->width, b->height))
    return GL_FALSE;
  if (!FindEntries()) return GL_FALSE;
  current_buffer = b;
  return GL_TRUE;
}

void DMesaSwapBuffers(dmesa_buffer *b) {
  if (!b || b != current_buffer) return;
  real_glFinish();
  standin_accel_show(b->width, b->height, b->pixels);
}

void *DMesaGetProcAddress(const char *name) { return (void *)OSMesaGetProcAddress(name); }
