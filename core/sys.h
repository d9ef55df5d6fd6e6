// System layer: the program's contact with DOS, the DPMI host and the
// runtime library (clock, raw files, directory search, keyboard ring,
// dedicated console line, fatal error and quit path).
#pragma once

#include <cstdarg>
#include <cstdint>

// The unrecoverable error: formats the text, tears the host down, writes
// "Error: %s\n" to standard error and exits with status 1.
[[noreturn]] void Sys_Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Tests install a trap that receives the formatted text before anything is
// torn down; the trap must not return (it throws).  Null restores the
// normal path.
using sys_fatal_trap = void (*)(const char *text);
void Sys_SetFatalTrap(sys_fatal_trap trap);

// The system console's print hook: the text goes to standard output, where
// a dedicated server's operator reads it.
void Sys_Echo(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats the text and appends it to the file (created when missing).
void Sys_AppendLog(const char *path, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// --- raw files on the host's file system ---

// Opens a regular file for reading; returns its length and the handle, or
// -1 with handle -1 when it is missing or not a regular file.
int Sys_FdOpenRead(const char *path, int *handle);
// Creates or truncates a regular file for reading and writing (0666 under
// the process umask); failure is fatal.
int Sys_FdOpenWrite(const char *path);
void Sys_FdClose(int handle);
// Seeks to an absolute position; returns it, or -1.
int Sys_FdSeek(int handle, int position);
// Read and write count bytes; return the count done (short only at the end
// of the file or on an error, -1 when an error came before any byte).
int Sys_FdRead(int handle, void *dest, int count);
int Sys_FdWrite(int handle, const void *data, int count);
// Modification time in seconds, -1 when the path does not exist.
int Sys_ModifiedTime(const char *path);
// Creates a directory (0777 under the process umask); the result is ignored.
void Sys_MakeDir(const char *path);

// --- directory search ---

// Attribute bits of the required and excluded masks.
enum {
  SYS_ATTR_HIDDEN = 2,     // names that begin with "."
  SYS_ATTR_READONLY = 4,   // no write permission
  SYS_ATTR_DIRECTORY = 8,
  SYS_ATTR_SYSTEM = 16,    // never set on the host
};

// Starts a search of the directory named before the pattern's last "/" for
// names matching its last component: DOS wildcards ("*", "?", and "*.*"
// matches every name), letters compared ignoring case.  An entry is
// accepted unless it is "." or "..", or for one of the attribute bits it
// has the bit and excluded holds it, or lacks it and required holds it;
// hidden entries need required to hold the hidden bit, directories need
// excluded to lack the directory bit.  Returns "%s/%s" (directory, name) of
// the first accepted entry, or null.  Only one search may be open: a second
// is fatal "Sys_BeginFind without close".
const char *Sys_BeginFind(const char *pattern, int required, int excluded);
// The next accepted entry, or null when there is none or no search is open.
const char *Sys_ContinueFind(int required, int excluded);
void Sys_EndFind();

// --- start-up and the main loop ---

// The block main hands to the host.
struct launch_parms {
  const char *base_dir;   // the working directory at start, no trailing "/"
  const char *cache_dir;  // always null
  int32_t argc;
  const char *const *argv;
  void *heap_base;
  int32_t heap_size;  // bytes
};

enum {
  SYS_HEAP_DEFAULT = 32 * 1024 * 1024,
  SYS_HEAP_LARGEMOD = 64 * 1024 * 1024,
};

// 1 when the command line holds -dedicated.
extern int32_t sys_dedicated;

// The whole program: start-up, then the main loop; never returns.
[[noreturn]] void Sys_Main(int argc, char **argv);

// The heap size from the command line (32 MB, 64 MB for a large
// modification, -mem N MB, -heapsize N KB which wins).  A size that is not
// positive or does not fit 32 bits is fatal "Sys_TakeHeap: ...".
int32_t Sys_HeapSize();
// Takes and (unless -noclear) clears the heap block; a block the runtime
// library cannot supply is fatal "Sys_TakeHeap: ...".
void Sys_TakeHeap(launch_parms *parms);
// The second way of taking the heap, which nothing calls: a plain block of
// the default size, locked when the image is locked.
void *Sys_TakeLockedHeap(int32_t *size);

// Control words, the runtime's stack sizes, the module export table.
void Sys_Startup();
// Run at exit: the keyboard vector restored, locked ranges unlocked, the
// terminal given back its settings.
void Sys_ExitCleanup();

// One pass of the main loop: the time since the last pass (waiting on a
// dedicated server until sys_ticrate has passed), then one host frame.
// old_time is the clock at the previous pass and is updated.
void Sys_MainLoopStep(double *old_time);

// --- clock ---

double Sys_Seconds();  // ticks of the 1193180 Hz timer / 1193180
void Sys_WaitMs(int milliseconds);

// --- x87 control words (prepared from the word in force at start-up) ---

extern uint16_t fpu_word_single_chop;  // 24-bit precision, round toward zero
extern uint16_t fpu_word_extended;     // 64-bit precision, round to nearest
extern uint16_t fpu_word_single_up;    // 24-bit precision, round up
// The word last loaded.  The engine's own float code runs on SSE, where the
// x87 word has no effect; it is kept so the switches can be checked.
extern uint16_t fpu_word_loaded;
void Sys_FPUSingle();
void Sys_FPUExtended();
void Sys_FPUSaveExtended();
void Sys_FPURestore();
// Does nothing: code is writable under the DPMI host.
void Sys_UnprotectCode(void *start, int length);

// --- keyboard ---

enum { KEY_RING_SIZE = 256 };
extern uint8_t key_ring[KEY_RING_SIZE];
extern int32_t key_ring_head;  // written only by the interrupt handler
extern int32_t key_ring_tail;  // written only by Sys_PumpKeys
// IRQ 1: one byte from port 60h into the ring (dropped when the ring is
// full), then the end of interrupt.
void Sys_KeyboardISR();
// Drains the ring into Key_HandleEvent.
void Sys_PumpKeys();

// --- dedicated server's text console ---

enum { SYS_CONSOLE_LINE_SIZE = 256 };
// One completed line typed on the text console, never blocking; null when
// none is complete or the program is not a dedicated server.
const char *Sys_ReadConsoleLine();

// --- quitting ---

enum { END_SCREEN_SIZE = 4000 };  // 80 x 25 cells of character and attribute
// Loads end2.bin, tears the host down, shows the end screen and exits 0.
[[noreturn]] void Sys_QuitToDos();
// The end screen image: end2.bin as far as it goes, blank cells after it,
// and " v1.09" on row 0 at columns 72-77.  image holds END_SCREEN_SIZE bytes.
void Sys_BuildEndScreen(const uint8_t *file, int length, uint8_t *image);
// Copies the image to the colour text screen and puts the cursor on row 22.
void Sys_ShowEndScreen(const uint8_t *image);
