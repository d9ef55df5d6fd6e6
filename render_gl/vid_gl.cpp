// The GL video driver: the GL library module is loaded, one of its context
// interfaces (DMesa, SAGE, fxMesa) bound and a double-buffered context
// created; the GL entry points are bound by name, the optional extensions
// probed, the initial GL state set and the palette tables built.
#include "render_gl/gl_vid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dxe.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render_gl/gl_draw.h"
#include "render_gl/gl_texture.h"
#include "render_sw/draw.h"
#include "render_sw/vid.h"
#include "sound/sound.h"

// Brings up GL from a library module loaded at run time and takes it down again. VID_Setup tries
// three context interfaces in turn; the first whose symbols are complete fills `dosgl`, which then
// creates the context, swaps buffers and looks up extensions. The order is strict: the module
// before its symbols, the context before the GL strings, the strings before the extension checks,
// and gamma correction before the palette tables, which the shared palette copies. VID_Teardown
// closes the context while the module is still loaded, then clears the pointers into it.
vid_info vid;
cvar *vid_mode, *vid_wait, *vid_nopageflip, *vid_wait_override, *vid_default_mode;

dosgl_backend dosgl;
gl_entry_points gl;
void (*gl_MultiTexCoord2fARB)(GLenum, GLfloat, GLfloat);
void (*gl_ActiveTextureARB)(GLenum);
void (*gl_ColorTableEXT)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid *);

int gl_multitexture_available, gl_shared_palette_on, gl_is_3dfx, gl_hw_gamma_on;
GLenum texture_unit_0, texture_unit_1;
const char *gl_vendor, *gl_renderer, *gl_version, *gl_extensions;
int gl_display_width, gl_display_height;
uint32_t palette_rgba_table[256];
uint8_t palette_15to8_table[32768];
char gl_mode_text[256];
cvar *gl_ztrick;

namespace {
enum { DEFAULT_BPP = 16 };

void *gl_library;
char gl_library_name[FS_PATH_SIZE];
int gl_bpp = DEFAULT_BPP;
cvar *r_ignorehwgamma, *gl_conscale;

// The Glide gamma entry points, found by the probe.
using gr_get_string_fn = const char *(*)(uint32_t what);
using gr_gamma_value_fn = void (*)(float value);
using gu_gamma_rgb_fn = void (*)(float r, float g, float b);
// Null until VID_ProbeGlideGamma finds them. They are looked up with a null module handle, not in
// gl_library.
gr_get_string_fn gr_get_string;
gr_gamma_value_fn gr_gamma_correction_value;
gu_gamma_rgb_fn gu_gamma_correction_rgb;
enum { GR_HARDWARE = 0xA1 };

// Casts a symbol of the loaded GL module to the type of the slot it fills, so gl_library has to be
// set first. The names passed in carry the leading underscore of C symbols.
template <typename F>
F Symbol(const char *name) {
  return reinterpret_cast<F>(DXE_FindSymbol(gl_library, name));
}

void ClearBackend() { dosgl = dosgl_backend{}; }

// --- DMesa -------------------------------------------------------------
struct dmesa_api {
  void *(*CreateVisual)(GLint width, GLint height, GLint color_depth, GLint refresh,
                        GLboolean double_buffer, GLboolean rgb, GLint alpha, GLint depth,
                        GLint stencil, GLint accum);
  void (*DestroyVisual)(void *visual);
  void *(*CreateContext)(void *visual, void *share);
  void (*DestroyContext)(void *context);
  void *(*CreateBuffer)(void *visual, GLint x, GLint y, GLint width, GLint height);
  void (*DestroyBuffer)(void *buffer);
  void (*SwapBuffers)(void *buffer);
  GLboolean (*MakeCurrent)(void *context, void *buffer);
  void *(*GetProcAddress)(const char *name);
  void *visual, *context, *buffer;
};
dmesa_api dmesa;

// Releases in the reverse order of creation. The null checks let it clean up after a DMesa_Init
// that stopped halfway, and clearing the handles makes a second call harmless.
void DMesa_Close() {
  if (dmesa.buffer) dmesa.DestroyBuffer(dmesa.buffer);
  if (dmesa.context) dmesa.DestroyContext(dmesa.context);
  if (dmesa.visual) dmesa.DestroyVisual(dmesa.visual);
  dmesa.buffer = dmesa.context = dmesa.visual = nullptr;
}

int DMesa_Init(int *width, int *height, int *bpp) {
  // Above 16 bits the visual gets 32-bit colour with 8 alpha, 24 depth and 8 stencil bits; 15 and
  // 16 share the 16-bit visual with 16 depth bits and neither alpha nor stencil.
  bool deep = *bpp > 16;
  dmesa.visual = dmesa.CreateVisual(*width, *height, deep ? 32 : 16, 0, 1, 1, deep ? 8 : 0,
                                    deep ? 24 : 16, deep ? 8 : 0, 0);
  if (!dmesa.visual) return -1;
  dmesa.context = dmesa.CreateContext(dmesa.visual, nullptr);
  if (!dmesa.context) return -1;
  dmesa.buffer = dmesa.CreateBuffer(dmesa.visual, 0, 0, *width, *height);
  if (!dmesa.buffer) return -1;
  if (!dmesa.MakeCurrent(dmesa.context, dmesa.buffer)) return -1;
  return 0;
}

void DMesa_Swap() {
  gl.glFlush();
  dmesa.SwapBuffers(dmesa.buffer);
}

void *DMesa_GetProc(const char *name) {
  // This symbol is optional when binding. Without it an extension lookup yields null, and the
  // extension checks report the failure and go on.
  return dmesa.GetProcAddress ? dmesa.GetProcAddress(name) : nullptr;
}

const char *DMesa_Name() { return "DMesa"; }

// Clears the table first and fills it only when the required symbols are all there, so a failed
// attempt leaves no half-bound interface for the next one. Resetting the struct also sets the
// three handles to null, which DMesa_Close depends on.
int Bind_DMesa() {
  ClearBackend();
  dmesa = dmesa_api{};
  dmesa.CreateVisual = Symbol<decltype(dmesa.CreateVisual)>("_DMesaCreateVisual");
  dmesa.DestroyVisual = Symbol<decltype(dmesa.DestroyVisual)>("_DMesaDestroyVisual");
  dmesa.CreateContext = Symbol<decltype(dmesa.CreateContext)>("_DMesaCreateContext");
  dmesa.DestroyContext = Symbol<decltype(dmesa.DestroyContext)>("_DMesaDestroyContext");
  dmesa.CreateBuffer = Symbol<decltype(dmesa.CreateBuffer)>("_DMesaCreateBuffer");
  dmesa.DestroyBuffer = Symbol<decltype(dmesa.DestroyBuffer)>("_DMesaDestroyBuffer");
  dmesa.SwapBuffers = Symbol<decltype(dmesa.SwapBuffers)>("_DMesaSwapBuffers");
  dmesa.MakeCurrent = Symbol<decltype(dmesa.MakeCurrent)>("_DMesaMakeCurrent");
  dmesa.GetProcAddress = Symbol<decltype(dmesa.GetProcAddress)>("_DMesaGetProcAddress");
  if (!dmesa.CreateVisual || !dmesa.DestroyVisual || !dmesa.CreateContext ||
      !dmesa.DestroyContext || !dmesa.CreateBuffer || !dmesa.DestroyBuffer ||
      !dmesa.SwapBuffers || !dmesa.MakeCurrent)
    return -1;
  dosgl = {DMesa_Init, DMesa_Close, DMesa_Swap, DMesa_GetProc, DMesa_Name};
  return 0;
}

// --- SAGE --------------------------------------------------------------
struct sage_api {
  int (*init)();
  void *(*open)(int double_buffer, int red, int green, int blue, int alpha, int depth,
                int stencil);
  int (*bind)(void *context, uintptr_t window, int width, int height);
  void (*shut)(void *context);
  void (*fini)();
  void (*swap)(int interval);
  void *(*GetProcAddress)(const char *name);
  void *context;
};
sage_api sage;
// Makes the first Sage_Init of the process create its context, close it and create it again. It is
// not set back at teardown, so later starts create the context once.
int sage_performance_once = 1;

// The context is unbound before it is shut, and the library is finished last.
void Sage_Close() {
  sage.bind(nullptr, 0, 0, 0);
  sage.shut(sage.context);
  sage.fini();
  sage.context = nullptr;
}

// Returns from inside the loop: with failure at any step, or with success once the extra first
// pass is behind it. A bpp lowered in the first pass stays lowered in the second.
int Sage_Init(int *width, int *height, int *bpp) {
  for (;;) {
    int m = sage.init();
    if (m <= 0) return -1;
    // The result of init serves as the highest depth on offer. With 32 requested and 16 returned,
    // the request drops to 16 and the 5-6-5 format is opened below.
    if (*bpp > m) {
      Con_PlainMessage("%d bpp not supported. Falling back to 16 bpp.\n", *bpp);
      *bpp = 16;
    }
    sage.context = *bpp > 16 ? sage.open(1, 8, 8, 8, 8, 24, 8) : sage.open(1, 5, 6, 5, 0, 16, 0);
    if (!sage.context) {
      // There is no context to unbind or shut yet, so Sage_Close would be the wrong way out here.
      sage.fini();
      return -1;
    }
    if (sage.bind(sage.context, 0xB16B00B5u, *width, *height) != 0) {
      Sage_Close();
      return -1;
    }
    if (!sage_performance_once) return 0;
    sage_performance_once = 0;
    Con_DevMessage(DEVFLAG_RENDERER, "Running SAGE performance hack\n");
    Sage_Close();
  }
}

void Sage_Swap() { sage.swap(1); }

void *Sage_GetProc(const char *name) {
  return sage.GetProcAddress ? sage.GetProcAddress(name) : nullptr;
}

const char *Sage_Name() { return "sage"; }

int Bind_Sage() {
  ClearBackend();
  sage = sage_api{};
  sage.init = Symbol<decltype(sage.init)>("_sage_init");
  sage.open = Symbol<decltype(sage.open)>("_sage_open");
  sage.bind = Symbol<decltype(sage.bind)>("_sage_bind");
  sage.shut = Symbol<decltype(sage.shut)>("_sage_shut");
  sage.fini = Symbol<decltype(sage.fini)>("_sage_fini");
  sage.swap = Symbol<decltype(sage.swap)>("_sage_swap");
  sage.GetProcAddress = Symbol<decltype(sage.GetProcAddress)>("_sage_GetProcAddress");
  if (!sage.init || !sage.open || !sage.bind || !sage.shut || !sage.fini || !sage.swap)
    return -1;
  dosgl = {Sage_Init, Sage_Close, Sage_Swap, Sage_GetProc, Sage_Name};
  return 0;
}

// --- fxMesa ------------------------------------------------------------
struct fxmesa_api {
  void *(*CreateContext)(uint32_t window, int resolution, int refresh, const int *attributes);
  void *(*CreateBestContext)(uint32_t window, int width, int height, const int *attributes);
  void (*MakeCurrent)(void *context);
  void (*DestroyContext)(void *context);
  void (*SwapBuffers)();
  void *(*GetProcAddress)(const char *name);
  void *context;
};
fxmesa_api fxmesa;

struct fx_resolution {
  int width, height, code;
};
// The search takes the first row that covers the request in both directions, so the row order
// matters: 480 x 360 passes over the 320 and 400 wide rows and gets 512 x 384, code 3. A request
// larger than any row keeps the 640 x 480 default, code 7.
const fx_resolution fxmesa_resolution_table[16] = {
    {320, 200, 0},   {320, 240, 1},   {400, 256, 2},    {400, 300, 15},
    {512, 384, 3},   {640, 200, 4},   {640, 350, 5},    {640, 400, 6},
    {640, 480, 7},   {800, 600, 8},   {960, 720, 9},    {856, 480, 10},
    {512, 256, 11},  {1024, 768, 12}, {1280, 1024, 13}, {1600, 1200, 14},
};

// Writes the size and depth really used back through the pointers, since the caller derives the
// display and console sizes from them.
int FxMesa_Init(int *width, int *height, int *bpp) {
  if (*bpp != 16) {
    Con_PlainMessage("ignoring %d bpp request, using 16 bpp.\n", *bpp);
    *bpp = 16;
  }
  int code = 7, w = 640, h = 480;
  for (const fx_resolution &r : fxmesa_resolution_table)
    if (r.width >= *width && r.height >= *height) {
      code = r.code;
      w = r.width;
      h = r.height;
      break;
    }
  *width = w;
  *height = h;
  static const int attributes[] = {10, 11, 1, 12, 1, 0};
  fxmesa.context = fxmesa.CreateContext(0, code, 0, attributes);
  if (!fxmesa.context) return -1;
  fxmesa.MakeCurrent(fxmesa.context);
  return 0;
}

void FxMesa_Close() {
  if (fxmesa.context) fxmesa.DestroyContext(fxmesa.context);
  fxmesa.context = nullptr;
}

void FxMesa_Swap() {
  gl.glFlush();
  fxmesa.SwapBuffers();
}

void *FxMesa_GetProc(const char *name) {
  return fxmesa.GetProcAddress ? fxmesa.GetProcAddress(name) : nullptr;
}

const char *FxMesa_Name() { return "fxMesa"; }

int Bind_FxMesa() {
  ClearBackend();
  fxmesa = fxmesa_api{};
  fxmesa.CreateContext = Symbol<decltype(fxmesa.CreateContext)>("_fxMesaCreateContext");
  fxmesa.CreateBestContext =
      Symbol<decltype(fxmesa.CreateBestContext)>("_fxMesaCreateBestContext");
  fxmesa.MakeCurrent = Symbol<decltype(fxmesa.MakeCurrent)>("_fxMesaMakeCurrent");
  fxmesa.DestroyContext = Symbol<decltype(fxmesa.DestroyContext)>("_fxMesaDestroyContext");
  fxmesa.SwapBuffers = Symbol<decltype(fxmesa.SwapBuffers)>("_fxMesaSwapBuffers");
  fxmesa.GetProcAddress = Symbol<decltype(fxmesa.GetProcAddress)>("_fxMesaGetProcAddress");
  if (!fxmesa.CreateContext || !fxmesa.CreateBestContext || !fxmesa.MakeCurrent ||
      !fxmesa.DestroyContext || !fxmesa.SwapBuffers)
    return -1;
  dosgl = {FxMesa_Init, FxMesa_Close, FxMesa_Swap, FxMesa_GetProc, FxMesa_Name};
  return 0;
}

// --- entry points, extensions, state -----------------------------------
void BindEntryPoints() {
// Expands the same list that declares the members of gl_entry_points, so an entry added there is
// bound here as well. The first missing symbol ends the program, so later calls through `gl` need
// no null checks.
#define GL_ENTRY(result, name, params, args)                          \
  gl.name = Symbol<result(*) params>("_" #name);                      \
  if (!gl.name) Sys_Fatal("%s not found in GL library", "_" #name);
  GL_ENTRY_LIST
#undef GL_ENTRY
}

// Turns a null answer into an empty string, because the results go straight to strstr and
// strncasecmp. The text belongs to GL and must not be freed.
const char *GLString(GLenum name) {
  const GLubyte *s = gl.glGetString(name);
  return s ? reinterpret_cast<const char *>(s) : "";
}

bool BeginsNoCase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Needs the -mtex switch, the extension name and both functions. The flag is set last, so when it
// is 1 the pointers and the unit numbers are valid; GL_SetTextureUnit does nothing while it is 0.
void GL_CheckMultitexture() {
  if (!COM_ArgIndex("-mtex")) return;
  if (!std::strstr(gl_extensions, "GL_ARB_multitexture")) {
    Con_PlainMessage("multitexture not supported (extension not found)\n");
    return;
  }
  gl_MultiTexCoord2fARB = reinterpret_cast<decltype(gl_MultiTexCoord2fARB)>(
      dosgl.DOSGL_GetProcAddress("glMultiTexCoord2fARB"));
  gl_ActiveTextureARB = reinterpret_cast<decltype(gl_ActiveTextureARB)>(
      dosgl.DOSGL_GetProcAddress("glActiveTextureARB"));
  if (!gl_MultiTexCoord2fARB || !gl_ActiveTextureARB) {
    // Both or neither: one function found without the other is dropped.
    gl_MultiTexCoord2fARB = nullptr;
    gl_ActiveTextureARB = nullptr;
    Con_PlainMessage("multitexture not supported (DOSGL_GetProcAddress failed)\n");
    return;
  }
  Con_PlainMessage("FOUND: ARB_multitexture\n");
  texture_unit_0 = GL_TEXTURE0_ARB;
  texture_unit_1 = GL_TEXTURE1_ARB;
  gl_multitexture_available = 1;
}

// Runs after VID_LoadPalette, because it copies the colours from palette_rgba_table. The table
// goes up as RGB, so index 255 loses its zero alpha, which is why GL_Upload8 sends images with
// transparent texels as RGBA.
void VID_CheckSharedPalette() {
  if (!COM_ArgIndex("-8bit")) return;
  if (!std::strstr(gl_extensions, "GL_EXT_shared_texture_palette")) {
    Con_PlainMessage("Shared texture palette not supported (extension not found)\n");
    return;
  }
  gl_ColorTableEXT =
      reinterpret_cast<decltype(gl_ColorTableEXT)>(dosgl.DOSGL_GetProcAddress("glColorTableEXT"));
  if (!gl_ColorTableEXT) {
    Con_PlainMessage("Shared texture palette not supported (DOSGL_GetProcAddress failed)\n");
    return;
  }
  Con_PlainMessage("... Using GL_EXT_shared_texture_palette\n");
  gl.glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
  uint8_t rgb[256 * 3];
  for (int i = 0; i < 256; i++) {
    const auto *c = reinterpret_cast<const uint8_t *>(&palette_rgba_table[i]);
    rgb[i * 3] = c[0];
    rgb[i * 3 + 1] = c[1];
    rgb[i * 3 + 2] = c[2];
  }
  gl_ColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  // From here on GL_Upload8 may send bare indices, so the flag has to wait until the colour table
  // is loaded.
  gl_shared_palette_on = 1;
}

void GL_SetupState() {
  gl.glClearColor(0.15f, 0.15f, 0.15f, 0);
  gl.glCullFace(GL_FRONT);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_ALPHA_TEST);
  // Texels pass with an alpha above 0.666, which in bytes means 170 and up: 169 / 255 is 0.663 and
  // is dropped. Palette entry 255 has alpha 0 and so is not drawn.
  gl.glAlphaFunc(GL_GREATER, 0.666f);
  gl.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  gl.glShadeModel(GL_FLAT);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Replace mode ignores the current colour. Code that wants glColor to count switches to
  // GL_MODULATE and must switch back, as R_DrawWaterSurfaces does.
  gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void GL_Strings_f() {
  Con_PlainMessage("GL_EXTENSIONS: ");
  // The splitting works on a copy, because the string belongs to GL. The command is registered
  // before the GL strings are read and they are cleared at teardown, hence the null check.
  char *copy = strdup(gl_extensions ? gl_extensions : "");
  if (!copy) return;
  char *cursor = nullptr;
  for (char *word = Str_SplitNext(copy, " \n", &cursor); word;
       word = Str_SplitNext(nullptr, " \n", &cursor))
    Con_PlainMessage("%s\n", word);
  std::free(copy);
}

// --- Glide gamma -------------------------------------------------------
void VID_ResetGlideGamma() {
  // The probe returns early on a pointer it already has, so these must be cleared for the next
  // start to look again.
  gr_get_string = nullptr;
  gr_gamma_correction_value = nullptr;
  gu_gamma_correction_rgb = nullptr;
}

// A missing _grGetString counts as an early board, while a null hardware name does not. The two
// names compared have to match exactly.
bool VID_IsEarlyVoodoo() {
  gr_get_string = reinterpret_cast<gr_get_string_fn>(DXE_FindSymbol(nullptr, "_grGetString"));
  if (!gr_get_string) return true;
  const char *hardware = gr_get_string(GR_HARDWARE);
  return hardware &&
         (std::strcmp(hardware, "Voodoo Graphics") == 0 || std::strcmp(hardware, "Voodoo Rush") == 0);
}

// Returns 2 or 3 for the kind of gamma function found, which VID_Setup prints as the glide number,
// and 0 for none. A pointer found earlier answers at once, and at most one of the two gets set.
int VID_ProbeGlideGamma() {
  if (gr_gamma_correction_value) return 2;
  if (gu_gamma_correction_rgb) return 3;
  if (VID_IsEarlyVoodoo()) return 0;
  gr_gamma_correction_value =
      reinterpret_cast<gr_gamma_value_fn>(DXE_FindSymbol(nullptr, "_grGammaCorrectionValue"));
  if (gr_gamma_correction_value) return 2;
  gu_gamma_correction_rgb =
      reinterpret_cast<gu_gamma_rgb_fn>(DXE_FindSymbol(nullptr, "_guGammaCorrectionRGB"));
  if (gu_gamma_correction_rgb) return 3;
  return 0;
}

// Each byte p becomes 255 * ((p + 1) / 256)^g, rounded and clamped.
void GammaCorrect(uint8_t *palette, float g) {
  // With g = 0.5 a byte of 63 becomes 255 * sqrt(64 / 256) = 127.5, and the added 0.5 makes it
  // 128. A g of 1 is not quite the identity: 0 gives 0.996 + 0.5 and comes out as 1. The clamps
  // come before the cast, since converting an out-of-range double to a byte is undefined.
  for (int i = 0; i < 768; i++) {
    double v = 255.0 * std::pow((palette[i] + 1) / 256.0, double(g)) + 0.5;
    if (!(v > 0)) v = 0;  // NaN too
    if (v > 255) v = 255;
    palette[i] = uint8_t(v);
  }
}

// The number after a switch when it is one, else fallback.
int NumberAfter(const char *name, int fallback) {
  // A missing switch, a missing or empty value and any character that is not a digit give the
  // fallback. After "-width -bpp" the text "-bpp" is therefore not taken as a width.
  int i = COM_ArgIndex(name);
  if (!i || i + 1 >= com_argcount) return fallback;
  const char *text = COM_ArgText(i + 1);
  if (!*text) return fallback;
  for (const char *c = text; *c; c++)
    if (*c < '0' || *c > '9') return fallback;
  // Far beyond any display; the context refuses it.
  long n = std::strtol(text, nullptr, 10);
  return n > 1000000 ? 1000000 : int(n);
}

const char *LibraryName() {
  // -gllibrary wins when both switches are given. A switch at the very end of the command line has
  // no value and gets the default name.
  for (const char *name : {"-gllibrary", "-g"}) {
    int i = COM_ArgIndex(name);
    if (i) return i + 1 < com_argcount ? COM_ArgText(i + 1) : "gl.dxe";
  }
  return "gl.dxe";
}
}  // namespace

void VID_LoadPalette(const uint8_t *palette) {
  for (int i = 0; i < 256; i++) {
    uint8_t c[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255};
    if (i == 255) c[3] = 0;
    // Copied as bytes so that red comes first in memory whatever the byte order, as the RGBA
    // uploads and the mip code expect.
    std::memcpy(&palette_rgba_table[i], c, 4);
  }
  for (int c = 0; c < 32768; c++) {
    // Takes the middle of the cell of 8 levels a 5-bit channel stands for: c = 31 means red 31 * 8
    // + 4 = 252 with green and blue at 4. The nearest entry is the one with the smallest squared
    // distance, and on a tie the lowest index stays.
    int r = (c & 31) * 8 + 4, g = ((c >> 5) & 31) * 8 + 4, b = ((c >> 10) & 31) * 8 + 4;
    int best = 0, best_distance = 1 << 30;
    for (int j = 0; j < 256; j++) {
      int dr = r - palette[j * 3], dg = g - palette[j * 3 + 1], db = b - palette[j * 3 + 2];
      int d = dr * dr + dg * dg + db * db;
      if (d < best_distance) {
        best_distance = d;
        best = j;
      }
    }
    palette_15to8_table[c] = uint8_t(best);
  }
}

void VID_Setup(const uint8_t *palette) {
  vid_mode = Cvar_Declare("vid_mode", "0", CVF_CONFIG);
  vid_wait = Cvar_Declare("vid_wait", "0", 0);
  vid_wait_override = Cvar_Declare("_vid_wait_override", "0", 0);
  gl_ztrick = Cvar_Declare("gl_ztrick", "1", 0);
  gl_ztrick->description =
      "Toggles the use of a trick to prevent the clearing of the z-buffer between frames. When "
      "this variable is set to 1 the game will not clear the z-buffer between frames. This will "
      "result in increased performance but might cause problems for some display hardware.";
  r_ignorehwgamma = Cvar_Declare("r_ignorehwgamma", "0", CVF_CONFIG);
  r_ignorehwgamma->description = "Skip testing for 3DFX Hardware Gamma capabilities";
  gl_conscale = Cvar_Declare("gl_conscale", "1", CVF_CONFIG);
  gl_conscale->description =
      "Set to 0 to make the console width and height equal to the current resolution.  Set to 1 "
      "to control it with conwidth and conheight cmdline.  Requires game restart.";
  Cmd_AddCommand("gl_strings", GL_Strings_f);

  // putenv keeps the pointer instead of copying the text, so the array must outlive this call. It
  // is set before the GL module is loaded.
  static char fake_multitexture[] = "FX_DONT_FAKE_MULTITEX=1";
  putenv(fake_multitexture);

  Str_AssignBounded(gl_library_name, LibraryName(), sizeof gl_library_name);
  Con_PlainMessage("Loading OpenGL library %s\n", gl_library_name);
  gl_library = DXE_LoadModule(gl_library_name, 1);
  if (!gl_library) {
    Con_PlainMessage("Unable to dlopen %s\n", gl_library_name);
    Sys_Fatal("Unable to load GL library %s", gl_library_name);
  }
  // Stops at the first interface that binds, so DMesa is preferred to SAGE and SAGE to fxMesa. The
  // choice rests on symbols alone; if the chosen one then fails to create a context, the others
  // are not tried.
  if (Bind_DMesa() != 0 && Bind_Sage() != 0 && Bind_FxMesa() != 0) {
    ClearBackend();
    Sys_Fatal("Unable to find a supported API for DOSGL.");
  }
  Con_PlainMessage("DOSGL: driver using %s API.\n", dosgl.DOSGL_APIName());

  vid.warp_max_width = 320;
  vid.warp_max_height = 200;
  vid.colormap = host_colormap;
  if (host_colormap) {
    uint32_t word;
    std::memcpy(&word, host_colormap + 8192, 4);
    vid.first_fullbright = int32_t(256 - FromLittleLong(int32_t(word)));
  }

  int width = NumberAfter("-width", 640), height = NumberAfter("-height", 480);
  int bpp = NumberAfter("-bpp", DEFAULT_BPP);
  // 15, 16 and 32 pass; a request such as 24 becomes 16.
  if (bpp != 15 && bpp != 32) bpp = DEFAULT_BPP;

  int con_width, con_height;
  // The console width is cut to a multiple of 8 and the height follows at 4:3: a width of 1366
  // gives 1360 x 1020. The other branch takes the sizes from the command line and keeps them to at
  // least 320 x 200.
  if (gl_conscale->number == 0) {
    con_width = width & ~7;
    con_height = con_width * 3 / 4;
  } else {
    con_width = NumberAfter("-conwidth", 640) & ~7;
    if (con_width < 320) con_width = 320;
    con_height = con_width * 3 / 4;
    con_height = NumberAfter("-conheight", con_height);
    if (con_height < 200) con_height = 200;
  }

  // May change all three values, so the display size, the depth and the console limits below are
  // taken after it.
  if (dosgl.DOSGL_Init(&width, &height, &bpp) != 0) Sys_Fatal("DOSGL: Failed creating context.");
  gl_display_width = width;
  gl_display_height = height;
  gl_bpp = bpp;
  if (con_width > width) con_width = width;
  if (con_height > height) con_height = height;
  vid.width = vid.con_width = con_width;
  vid.height = vid.con_height = con_height;
  vid.page_count = 2;
  // Comes to 1 for a 4:3 console such as 640 x 480; 320 x 200 gives 0.625 * 4 / 3 = 0.833.
  vid.aspect = (float(con_height) / float(con_width)) * (4.0f / 3.0f);

  // Has to precede the first call through `gl`, which is the string query on the next line.
  BindEntryPoints();
  gl_vendor = GLString(GL_VENDOR);
  gl_renderer = GLString(GL_RENDERER);
  gl_version = GLString(GL_VERSION);
  gl_extensions = GLString(GL_EXTENSIONS);
  Con_PlainMessage("GL_VENDOR: %s\n", gl_vendor);
  Con_PlainMessage("GL_RENDERER: %s\n", gl_renderer);
  Con_PlainMessage("GL_VERSION: %s\n", gl_version);
  Con_DevMessage(DEVFLAG_RENDERER, "GL_EXTENSIONS: %s\n", gl_extensions);

  if (BeginsNoCase(gl_renderer, "3dfx") || BeginsNoCase(gl_renderer, "SAGE Glide") ||
      BeginsNoCase(gl_renderer, "Glide ") || BeginsNoCase(gl_renderer, "Mesa Glide")) {
    Con_PlainMessage("3dfx Voodoo found\n");
    gl_is_3dfx = 1;
  }

  GL_CheckMultitexture();
  GL_SetupState();

  char cache_dir[FS_PATH_SIZE + 16];
  // snprintf returns the length the full path needs, so a path that was cut short creates no
  // directory.
  if (std::snprintf(cache_dir, sizeof cache_dir, "%s/glbrelk", game_dir) < int(sizeof cache_dir))
    Sys_MakeDir(cache_dir);

  gl_hw_gamma_on = 0;
  if (COM_ArgIndex("-no3dfxgamma") || r_ignorehwgamma->number != 0) {
    Con_PlainMessage("ignoring hardware gamma\n");
  } else {
    // Glide functions are looked for only when the renderer string named a 3dfx board.
    int kind = gl_is_3dfx ? VID_ProbeGlideGamma() : 0;
    if (kind > 0) {
      Con_PlainMessage("Using 3dfx glide%d gamma controls\n", kind);
      gl_hw_gamma_on = 1;
    } else {
      Con_PlainMessage("gamma adjustment not available\n");
    }
  }
  // The command line goes before the cvar; a -gamma without a value after it falls back to the
  // cvar.
  int gamma_arg = COM_ArgIndex("-gamma");
  float g = gamma_arg && gamma_arg + 1 < com_argcount ? Str_ToFloat(COM_ArgText(gamma_arg + 1))
                                                      : Cvar_FloatByName("gamma");
  // The caller's palette is the host's base palette, corrected in place;
  // no gamma (the variable not declared) or one that is not positive
  // leaves it as it is instead of turning every colour white.
  if (!(g > 0)) g = 1;
  GammaCorrect(const_cast<uint8_t *>(palette), g);

  // Follows the gamma correction, so that both tables describe the corrected colours.
  VID_LoadPalette(palette);
  VID_CheckSharedPalette();

  menu_video_draw = VID_MenuDraw;
  menu_video_key = VID_MenuKey;
  std::snprintf(gl_mode_text, sizeof gl_mode_text, "%dx%dx%d", gl_display_width,
                gl_display_height, gl_bpp);
  Con_PlainMessage("Video mode %s initialized.\n", gl_mode_text);
  vid.recalc_view = 1;
}

// The close function calls into the library, so it must run before the module is unloaded. The
// null checks allow a call when setup stopped early or never ran, and the cleared pointers and
// strings keep nothing that referred to the unloaded module.
void VID_Teardown() {
  VID_ResetGlideGamma();
  if (dosgl.DOSGL_CloseContext) dosgl.DOSGL_CloseContext();
  ClearBackend();
  if (gl_library) DXE_UnloadModule(gl_library);
  gl_library = nullptr;
  gl = gl_entry_points{};
  gl_MultiTexCoord2fARB = nullptr;
  gl_ActiveTextureARB = nullptr;
  gl_ColorTableEXT = nullptr;
  gl_multitexture_available = gl_shared_palette_on = gl_is_3dfx = gl_hw_gamma_on = 0;
  gl_vendor = gl_renderer = gl_version = gl_extensions = nullptr;
  GL_ResetTextures();  // the textures went with the context
}

void GL_BeginRendering(int *x, int *y, int *width, int *height) {
  *x = *y = 0;
  *width = gl_display_width;
  *height = gl_display_height;
}

void GL_EndRendering() {
  // The slot is null before setup and after teardown, when there is nothing to show.
  if (dosgl.DOSGL_SwapBuffers) dosgl.DOSGL_SwapBuffers();
}

int VID_SetGlideGamma(float f) {
  // The same order as in the probe; without either function the result is 0 and nothing changes.
  if (gr_gamma_correction_value) {
    gr_gamma_correction_value(f);
    return 1;
  }
  if (gu_gamma_correction_rgb) {
    gu_gamma_correction_rgb(f, f, f);
    return 1;
  }
  return 0;
}

void VID_ApplyHardwareGamma() {
  float g = Cvar_FloatByName("gamma");
  // The hardware takes the inverse, limited to 3: a gamma of 0.5 gives 2, and 0.25 gives 3 instead
  // of 4. The comparison also keeps a gamma of 0 away from the division.
  float factor = g > 1.0f / 3 ? 1 / g : 3;
  if (gl_hw_gamma_on) VID_SetGlideGamma(factor);
}

void VID_MenuDraw() {
  const pic *title = Draw_CachePic("gfx/vidmodes.lmp");
  // Centred on a menu 320 units wide: a title of width 200 starts at 60.
  Menu_PutPic((320 - title->width) / 2, 4, title);
  Menu_PutText(8, 52, gl_mode_text);
  Menu_PutAltText(24, 140, "Video modes must be set from the");
  Menu_PutAltText(24, 148, "command line with -width <width>");
  Menu_PutAltText(24, 156, "and -bpp <bits-per-pixel>");
}

void VID_MenuKey(int key) {
  // The page only shows text, so Escape is the one key that acts, going back to the options menu.
  if (key != K_ESCAPE) return;
  S_LocalSound("misc/menu1.wav");
  Menu_OpenOptions();
}
