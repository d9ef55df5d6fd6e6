// System layer: main and the main loop, the clock, the heap, the image lock
// and page-in, the x87 control words, the keyboard ring, the dedicated
// server's text console, the fatal error and the quit path.
#include "core/sys.h"
#include "core/version.h"

#include <cfenv>
#include <link.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if ENGINE_BVDOS
#include "bvclient/client.h"
#else
#include "client/client.h"
#endif
#include "core/common.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/dstring.h"
#include "core/dxe.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "platform/dos/runtime.h"

static constexpr const char *kGameName = kEngineGameName;
static const double kVersion = kEngineVersion;

int32_t sys_dedicated;

// Memory-locking flags, set once by Sys_Main.
static int32_t lock_image, unlock_image_after, keep_locked, windows_present;
static launch_parms parms;

// ---------------------------------------------------------------------------
// fatal error and the console hook

static sys_fatal_trap fatal_trap;

void Sys_SetFatalTrap(sys_fatal_trap trap) { fatal_trap = trap; }

// Formats into the caller's own text, created on first use and kept.
static const char *FormatKept(dstring **ds, const char *format, va_list ap) {
  if (!*ds) *ds = dstring_newstr();
  dstring_vformat(*ds, format, ap);
  return (*ds)->text;
}

void Sys_Fatal(const char *format, ...) {
  static dstring *ds;
  va_list ap;
  va_start(ap, format);
  const char *text = FormatKept(&ds, format, ap);
  va_end(ap);
  if (fatal_trap) fatal_trap(text);
  Host_Teardown();
  std::fprintf(stderr, "Error: %s\n", text);
  rt_nearptr_disable();
  std::exit(1);
}

void Sys_Echo(const char *format, ...) {
  static dstring *ds;
  va_list ap;
  va_start(ap, format);
  const char *text = FormatKept(&ds, format, ap);
  va_end(ap);
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// clock

double Sys_Seconds() { return double(rt_uclock()) / 1193180.0; }

void Sys_WaitMs(int milliseconds) {
  if (milliseconds > 0) rt_usleep(unsigned(milliseconds) * 1000u);
}

// ---------------------------------------------------------------------------
// x87 control words

uint16_t fpu_word_single_chop, fpu_word_extended, fpu_word_single_up;
uint16_t fpu_word_loaded = 0x037F;  // the word in force at start-up
static uint16_t fpu_word_saved;

enum {
  FPU_EXCEPTION_MASKS = 0x003F,
  FPU_PRECISION_FIELD = 0x0300,  // 00 single, 10 double, 11 extended
  FPU_ROUNDING_FIELD = 0x0C00,   // 00 nearest, 01 down, 10 up, 11 toward zero
};

// Floats are single precision on the host already; the rounding field is
// the host's rounding mode.
void Sys_FPUSingle() {
  fpu_word_loaded = fpu_word_single_chop;
  std::fesetround(FE_TOWARDZERO);
}
void Sys_FPUExtended() {
  fpu_word_loaded = fpu_word_extended;
  std::fesetround(FE_TONEAREST);
}

void Sys_FPUSaveExtended() {
  fpu_word_saved = fpu_word_loaded;
  fpu_word_loaded = fpu_word_extended;
}

void Sys_FPURestore() { fpu_word_loaded = fpu_word_saved; }

void Sys_UnprotectCode(void *, int) {}

// The runtime's stack sizes for protected-mode interrupt wrappers and
// real-mode callbacks.
static int32_t rt_wrapper_stack_size, rt_callback_stack_size;

void Sys_Startup() {
  uint16_t base = (fpu_word_loaded | FPU_EXCEPTION_MASKS) & ~(FPU_PRECISION_FIELD | FPU_ROUNDING_FIELD);
  fpu_word_loaded = base;
  fpu_word_single_chop = base | 0x0C00;
  fpu_word_extended = base | 0x0300;
  fpu_word_single_up = base | 0x0800;
  rt_wrapper_stack_size = 4096;
  rt_callback_stack_size = 4096;
  DXE_Startup();
}

// ---------------------------------------------------------------------------
// the program image: its loaded segments, locked and paged in

enum { MAX_IMAGE_SEGMENTS = 16 };
struct image_segment {
  const uint8_t *start;
  size_t length;
};
static image_segment image[MAX_IMAGE_SEGMENTS];
static int image_count;
static size_t image_bytes;
volatile uint32_t sys_pagein_total;  // keeps the page-in reads from being dropped

// The first object dl_iterate_phdr reports is the program itself; its
// PT_LOAD segments are the memory it was loaded into.  The span from the
// code start to the break crosses unmapped gaps on this host, so only the
// segments themselves are taken.
static int CollectSegments(struct dl_phdr_info *info, size_t, void *) {
  long page = sysconf(_SC_PAGESIZE);
  for (int i = 0; i < info->dlpi_phnum && image_count < MAX_IMAGE_SEGMENTS; i++) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    uintptr_t end = start + ph.p_memsz;
    start &= ~uintptr_t(page - 1);
    end = (end + page - 1) & ~uintptr_t(page - 1);
    image[image_count++] = {reinterpret_cast<const uint8_t *>(start), size_t(end - start)};
    image_bytes += end - start;
  }
  return 1;  // only the first object
}

// Reads every word of each segment up to 64 KB before its end together with
// the word 64 KB further on, four times.  The image holds the sanitizers'
// guard areas too, so this reader is not instrumented.
__attribute__((no_sanitize("address", "undefined"))) static void PageInImage() {
  uint32_t total = 0;
  for (int pass = 0; pass < 4; pass++) {
    for (int s = 0; s < image_count; s++) {
      const volatile uint32_t *w = reinterpret_cast<const volatile uint32_t *>(image[s].start);
      size_t words = image[s].length / 4, ahead = 65536 / 4;
      for (size_t i = 0; i + ahead < words; i++) total += w[i] + w[i + ahead];
    }
  }
  sys_pagein_total = sys_pagein_total + total;
}

static bool LockImage(bool lock) {
  bool ok = true;
  for (int s = 0; s < image_count; s++) {
    int r = lock ? dos_lockregion(image[s].start, image[s].length)
                 : dos_unlockregion(image[s].start, image[s].length);
    ok = ok && r == 0;
  }
  return ok;
}

// Multiplex 160Ah answers AX 0 and a major version in BH under Windows;
// a true DOS version of 5.50 is what its DOS boxes report.
static bool WindowsPresent() {
  dos_sharedregs = {};
  dos_sharedregs.eax = 0x160A;
  dos_realint(0x2F);
  if (Reg_X(dos_sharedregs.eax) == 0 && Reg_Hi(dos_sharedregs.ebx) > 3) return true;
  dos_sharedregs = {};
  dos_sharedregs.eax = 0x3306;
  dos_realint(0x21);
  return Reg_Lo(dos_sharedregs.ebx) == 5 && Reg_Hi(dos_sharedregs.ebx) == 50;
}

static void LoadImage() {
  windows_present = WindowsPresent();
  if (windows_present) {
    std::printf("Microsoft Windows detected.  Please run %s in pure DOS for best stability.\n",
                kGameName);
    unlock_image_after = COM_ArgIndex("-winlockunlock") != 0;
    lock_image = unlock_image_after ? 1 : COM_ArgIndex("-winlock") != 0;
    keep_locked = lock_image && !unlock_image_after;
  } else {
    lock_image = keep_locked = 1;
    unlock_image_after = 0;
  }
  image_count = 0;
  image_bytes = 0;
  dl_iterate_phdr(CollectSegments, nullptr);
  int mb = int(image_bytes >> 20);
  if (lock_image && !LockImage(true)) Sys_Fatal("Couldn't lock text and data");
  if (unlock_image_after) {
    LockImage(false);
    std::printf("Locked and unlocked %d Mb image\n", mb);
  } else {
    std::printf(lock_image ? "Locked %d Mb image\n" : "Loaded %d Mb image\n", mb);
  }
  PageInImage();
}

// ---------------------------------------------------------------------------
// heap

// The value after switch as an integer, or fallback when the switch is
// missing or last.
static long long SwitchValue(const char *name, long long fallback) {
  int i = COM_ArgIndex(name);
  if (!i || i + 1 >= com_argcount) return fallback;
  return std::strtoll(com_argvalues[i + 1], nullptr, 10);
}

// The count of units in bytes; a product beyond the range is held at its
// end rather than wrapped.
static long long Bytes(long long count, long long unit) {
  long long bytes;
  if (__builtin_mul_overflow(count, unit, &bytes)) return count < 0 ? LLONG_MIN : LLONG_MAX;
  return bytes;
}

int32_t Sys_HeapSize() {
  long long size = game_largemod ? SYS_HEAP_LARGEMOD : SYS_HEAP_DEFAULT;
  size = Bytes(SwitchValue("-mem", size >> 20), 1 << 20);
  if (COM_ArgIndex("-mem") && size <= 0) Sys_Fatal("Sys_TakeHeap: -mem must be a positive number of megabytes");
  long long kb = SwitchValue("-heapsize", -1);
  if (COM_ArgIndex("-heapsize") && kb != -1) {
    if (kb <= 0) Sys_Fatal("Sys_TakeHeap: -heapsize must be a positive number of kilobytes");
    size = Bytes(kb, 1024);
  }
  if (size > 0x7FFFFFFFLL) Sys_Fatal("Sys_TakeHeap: a heap of %lld bytes is too large", size);
  return int32_t(size);
}

void Sys_TakeHeap(launch_parms *p) {
  int32_t size = Sys_HeapSize();
  void *block = std::malloc(size_t(size));
  if (!block) Sys_Fatal("Sys_TakeHeap: couldn't allocate %d bytes", size);
  std::printf("malloc'd: %d\n", size);
  if (!COM_ArgIndex("-noclear")) {
    std::printf("Clearing allocated memory...\n");
    std::memset(block, 0, size_t(size));
    std::printf("Done!  Continuing to load %s.\n", kGameName);
  }
  p->heap_base = block;
  p->heap_size = size;
}

void *Sys_TakeLockedHeap(int32_t *size) {
  *size = SYS_HEAP_DEFAULT;
  void *block = std::calloc(1, size_t(*size));
  if (!block) Sys_Fatal("Sys_TakeLockedHeap: couldn't allocate %d bytes", *size);
  bool locked = lock_image && dos_lockregion(block, size_t(*size)) == 0;
  if (locked && unlock_image_after) {
    dos_unlockregion(block, size_t(*size));
    std::printf("Locked and unlocked %d Mb data\n", *size >> 20);
  } else {
    std::printf(locked ? "Locked %d Mb data\n" : "Allocated %d Mb data\n", *size >> 20);
  }
  return block;
}

// ---------------------------------------------------------------------------
// keyboard

uint8_t key_ring[KEY_RING_SIZE];
int32_t key_ring_head, key_ring_tail;
static bool keyboard_hooked;

// Scancode bits 0-6 to key numbers; 0 is no key.
static const uint8_t scan_to_key[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE, K_TAB,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL, 'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', K_SHIFT, '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', K_SHIFT, '*', K_ALT, K_SPACE, 0, K_F1, K_F1 + 1, K_F1 + 2, K_F1 + 3, K_F1 + 4,
    K_F1 + 5, K_F1 + 6, K_F1 + 7, K_F1 + 8, K_F1 + 9, 0, 0, K_HOME, K_UPARROW, K_PGUP, '-', K_LEFTARROW, '5',
    K_RIGHTARROW, '+', K_END,
    K_DOWNARROW, K_PGDN, K_INS, K_DEL, 0, 0, 0, K_F1 + 10, K_F12,
    // 89-127: no keys
};

void Sys_KeyboardISR() {
  uint8_t b = dos_readport8(0x60);
  // A full ring keeps the bytes it holds: storing one more would make head
  // equal tail, and the ring would look empty.
  int next = (key_ring_head + 1) & (KEY_RING_SIZE - 1);
  if (next != key_ring_tail) {
    key_ring[key_ring_head] = b;
    key_ring_head = next;
  }
  dos_writeport8(0x20, 0x20);
}

void Sys_PumpKeys() {
  while (key_ring_tail != key_ring_head) {
    uint8_t b = key_ring[key_ring_tail];
    uint8_t p = key_ring[(key_ring_tail - 1) & (KEY_RING_SIZE - 1)];
    key_ring_tail = (key_ring_tail + 1) & (KEY_RING_SIZE - 1);
    if (b == 0xE0) continue;  // extended prefix
    if (p == 0xE1) continue;  // the byte after the Pause prefix
    if (b == 0xC5 && p == 0x9D) {
      Key_HandleEvent(K_PAUSE, 1);  // Pause never produces a release
      continue;
    }
    int code = b & 0x7F;
    if (code == 0x2A || code == 0x36) {
      if (p == 0xE0) continue;  // the fake shifts around extended keys
      b = uint8_t((b & 0x80) | 0x36);
    }
    Key_HandleEvent(scan_to_key[b & 0x7F], (b & 0x80) ? 0 : 1);
  }
}

// ---------------------------------------------------------------------------
// dedicated server's text console

static char console_line[SYS_CONSOLE_LINE_SIZE];
static int console_length;
static bool console_eof, console_raw;
static struct termios console_saved;

// A terminal is switched out of line mode and echo, so that keys arrive one
// by one and the echo is the program's own, as on the DOS console.
static void ConsoleOpen() {
  static bool opened;
  if (opened) return;
  opened = true;
  if (!isatty(0) || tcgetattr(0, &console_saved) != 0) return;
  struct termios raw = console_saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) console_raw = true;
}

// The next key typed, or -1 when none is waiting.  A line feed counts as
// carriage return and DEL as backspace, as a terminal sends them.
static int ConsoleKey() {
  if (console_eof) return -1;
  struct pollfd pfd = {0, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return -1;
  unsigned char c;
  if (read(0, &c, 1) != 1) {
    console_eof = true;  // closed input: never ready again
    return -1;
  }
  if (c == '\n') return '\r';
  if (c == 127) return 8;
  return c;
}

static void ConsoleWrite(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

const char *Sys_ReadConsoleLine() {
  if (!sys_dedicated) return nullptr;
  ConsoleOpen();
  for (int c; (c = ConsoleKey()) != -1;) {
    if (c == 8) {
      if (console_length > 0) {
        ConsoleWrite("\b \b");
        console_length--;
      } else {
        ConsoleWrite(" ");
      }
    } else if (c == '\r') {
      ConsoleWrite("\n");
      if (console_length) {
        console_line[console_length] = 0;
        console_length = 0;
        return console_line;
      }
    } else if (console_length < SYS_CONSOLE_LINE_SIZE - 1) {
      // The line keeps 255 characters; further keys are not stored.
      char echo[2] = {char(c), 0};
      ConsoleWrite(echo);
      console_line[console_length++] = char(c);
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// quitting

void Sys_BuildEndScreen(const uint8_t *file, int length, uint8_t *out) {
  int n = file ? (length < END_SCREEN_SIZE ? (length > 0 ? length : 0) : END_SCREEN_SIZE) : 0;
  if (n) std::memcpy(out, file, size_t(n));
  for (int i = n; i < END_SCREEN_SIZE; i++) out[i] = (i & 1) ? 0x07 : 0x20;
  char version[16];
  Com_sprintf(version, sizeof version, " v%4.2f", kVersion);
  for (int i = 0; i < 6 && version[i]; i++) out[(72 + i) * 2] = uint8_t(version[i]);
}

// Puts the image on the colour text screen and the cursor on row 22.
void Sys_ShowEndScreen(const uint8_t *screen) {
  if (!rt_nearptr_enabled()) rt_nearptr_enable();
  std::memcpy(dos_nearptr(0xB8000), screen, END_SCREEN_SIZE);
  dos_sharedregs = {};
  dos_sharedregs.eax = 0x0200;
  dos_sharedregs.ebx = 0;
  dos_sharedregs.edx = 22 << 8;
  dos_realint(0x10);
}

void Sys_QuitToDos() {
  static uint8_t screen[END_SCREEN_SIZE];
  const uint8_t *file = COM_LoadOnHunk("end2.bin");
  if (file) Sys_BuildEndScreen(file, last_file_size, screen);
  Host_Teardown();
  if (file)
    Sys_ShowEndScreen(screen);
  else
    std::printf("couldn't load endscreen.\n");
  rt_nearptr_disable();
  std::exit(0);
}

void Sys_ExitCleanup() {
  if (keyboard_hooked) {
    dos_unhookint(9);
    keyboard_hooked = false;
  }
  if (keep_locked) {
    LockImage(false);
    if (parms.heap_base) dos_unlockregion(parms.heap_base, size_t(parms.heap_size));
    keep_locked = 0;
  }
  if (console_raw) {
    tcsetattr(0, TCSANOW, &console_saved);
    console_raw = false;
  }
}

// ---------------------------------------------------------------------------
// main

static void IgnoreSignal(int) {}

// The runtime's start-up flag that keeps memory growth from moving blocks.
enum { RT_FLAG_NONMOVING_GROWTH = 0x0080 };

void Sys_MainLoopStep(double *old_time) {
  double now = Sys_Seconds();
  double elapsed = now - *old_time;
#if !ENGINE_BVDOS
  while (cls.state == ca_serveronly && elapsed < host_ticrate->number) {
    now = Sys_Seconds();
    elapsed = now - *old_time;
  }
#endif
  Host_RunFrame(float(elapsed));
  *old_time = now;
}

void Sys_Main(int argc, char **argv) {
  std::printf("%s DOS v%4.2f\n", kGameName, kVersion);
  std::fflush(stdout);
  for (int sig : {SIGABRT, SIGALRM, SIGINT, SIGKILL, SIGQUIT}) std::signal(sig, IgnoreSignal);

  bool skip_lfn_check = false;
  for (int i = 1; i < argc; i++)
    if (!Str_DiffersNoCase(argv[i], "-skiplfncheck")) skip_lfn_check = true;

  COM_SetupArgs(argc, argv);
  parms.argc = com_argcount;
  parms.argv = com_argvalues;

  if (!skip_lfn_check && !rt_use_lfn()) {
    std::printf("WARNING: Long file name support not detected!  Grab a copy of DOSLFN!\n");
    std::fflush(stdout);
    Sys_WaitMs(2000);
    std::printf("Continuing to load %s. . .\n", kGameName);
  }

  LoadImage();
  Sys_TakeHeap(&parms);
  std::atexit(Sys_ExitCleanup);

  static char cwd[512];
  if (!getcwd(cwd, sizeof cwd)) Sys_Fatal("Sys_Main: the current directory does not fit %d bytes", int(sizeof cwd));
  size_t len = std::strlen(cwd);
  if (len > 1 && cwd[len - 1] == '/') cwd[len - 1] = 0;
  parms.base_dir = cwd;
  parms.cache_dir = nullptr;

#if !ENGINE_BVDOS
  // The internet client is never a dedicated server.
  sys_dedicated = COM_ArgIndex("-dedicated") != 0;
#endif
  rt_startup_flags &= ~RT_FLAG_NONMOVING_GROWTH;
  std::fflush(stdout);

  Sys_Startup();
  if (!sys_dedicated) {
    dos_hookint(9, Sys_KeyboardISR);
    keyboard_hooked = true;
  }
  Host_Startup(&parms);

  double old_time = Sys_Seconds();
  for (;;) Sys_MainLoopStep(&old_time);
}
