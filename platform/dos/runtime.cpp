// The runtime library's side of the stand-in (see runtime.h).
#include "platform/dos/runtime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/machine.h"
#include "platform/settings.h"

static bool nearptr_on;

int rt_nearptr_enable() {
  if (Plat_SettingInt("NEARPTR_FAIL", 0)) return 0;
  // Reserves the window before success is reported; if that fails, the process aborts instead of
  // returning 0.
  dpmi_linear_base();
  nearptr_on = true;
  return 1;
}

void rt_nearptr_disable() { nearptr_on = false; }
bool rt_nearptr_enabled() { return nearptr_on; }
// Subtracting this negative base adds the window's host address, so L - rt_ds_base() points at
// linear L.
intptr_t rt_ds_base() { return -reinterpret_cast<intptr_t>(dpmi_linear_base()); }

int rt_enable() { return pc_set_interrupt_flag(true) ? 1 : 0; }
int rt_disable() { return pc_set_interrupt_flag(false) ? 1 : 0; }

static bool wrapper_fails;

void rt_fail_next_wrapper() { wrapper_fails = true; }

int rt_make_iret_wrapper(void (*handler)(), pm_vector *out) {
  if (wrapper_fails) {
    // The failure is used up here, so only one call fails, even one with a null handler.
    wrapper_fails = false;
    return -1;
  }
  if (!handler) return -1;
  *out = pm_vector{handler, uint16_t(rt_ds_selector()), {}};
  return 0;
}

int rt_free_iret_wrapper(pm_vector *wrapper) {
  *wrapper = pm_vector{};
  return 0;
}

int64_t rt_uclock() {
  static bool started;
  static uint64_t start;
  uint64_t now = pc_ticks();
  // The first call sets the origin and returns 0; later calls count from it.
  if (!started) {
    started = true;
    start = now;
  }
  return int64_t(now - start);
}

int rt_usleep(unsigned microseconds) {
  pc_wait_us(microseconds);
  return 0;
}

static uint8_t *Linear(uint32_t linear, size_t length) {
  // The length is checked before it is narrowed to 32 bits, since a larger value would lose its
  // high bits and could pass as a short range.
  if (length > UINT32_MAX || !dpmi_linear_backed(linear, uint32_t(length))) {
    std::fprintf(stderr, "stand-in: access to unbacked linear memory %08x\n", linear);
    std::abort();
  }
  return dpmi_linear_base() + linear;
}

void rt_dosmemput(const void *src, size_t length, uint32_t linear) {
  std::memcpy(Linear(linear, length), src, length);
}

void rt_dosmemget(uint32_t linear, size_t length, void *dst) {
  std::memcpy(dst, Linear(linear, length), length);
}

// The program's data selector, and one for the whole first megabyte.
static int DataSelector() {
  // Allocated once. Its base and limit stay 0 because SelectorAddress recognises the selector by
  // number and never reads its descriptor.
  static int sel = dpmi_alloc_descriptors(1);
  return sel;
}

int rt_ds_selector() { return DataSelector(); }

int rt_dos_selector() {
  static int sel = [] {
    int s = dpmi_alloc_descriptors(1);
    dpmi_set_segment_base(s, 0);
    // 10FFFFh is the last byte of low memory that is always backed, including the area above 1 MB
    // reachable as FFFF:FFFF.
    dpmi_set_segment_limit(s, 0x10FFFF);
    return s;
  }();
  return sel;
}

static uint8_t *SelectorAddress(int sel, uintptr_t off, size_t length) {
  // Must come before the descriptor lookup: this selector's limit is 0, so host addresses would
  // fail the range check.
  if (sel == DataSelector()) return reinterpret_cast<uint8_t *>(off);
  uint32_t base, limit;
  // Testing off against limit first keeps the subtraction from wrapping. With limit FFh and offset
  // F0h, up to 16 bytes pass.
  if (!pc_descriptor_range(sel, &base, &limit) || off > limit || length > limit - off + 1) {
    std::fprintf(stderr, "stand-in: general protection fault at %04x:%08lx\n", sel,
                 static_cast<unsigned long>(off));
    std::abort();
  }
  return Linear(uint32_t(base + off), length);
}

void rt_movedata(int src_sel, uintptr_t src_off, int dst_sel, uintptr_t dst_off, size_t length) {
  // An empty copy returns before either selector is checked, so a bad selector does not abort
  // here.
  if (length == 0) return;
  // The two selectors may name overlapping memory, which memmove handles.
  std::memmove(SelectorAddress(dst_sel, dst_off, length), SelectorAddress(src_sel, src_off, length),
               length);
}

// Works on a local copy, so in and out may be the same block. Failure shows only in the carry flag
// of out, not in the returned AX.
int rt_int86(int intno, const dpmi_regs *in, dpmi_regs *out) {
  dpmi_regs r = *in;
  dpmi_simulate_int(intno, &r);
  *out = r;
  return int(Reg_X(r.eax));
}

bool rt_use_lfn() {
  dpmi_regs r{};
  Reg_SetX(r.eax, 0x71A0);
  // An interrupt that nobody serves still returns 0, so the carry flag has to be tested as well.
  return dpmi_simulate_int(0x21, &r) == 0 && !(r.flags & DPMI_FLAG_CARRY);
}

char *rt_strlwr(char *s) {
  // The cast keeps characters above 7Fh from reaching tolower as negative values, which it does
  // not accept.
  for (char *p = s; *p; p++) *p = char(std::tolower(static_cast<unsigned char>(*p)));
  return s;
}

char *rt_strupr(char *s) {
  for (char *p = s; *p; p++) *p = char(std::toupper(static_cast<unsigned char>(*p)));
  return s;
}

void rt_assert_fail(const char *expr, const char *file, int line) {
  std::fprintf(stderr, "Assertion failed at line %d in %s: %s\n", line, file, expr);
  std::abort();
}

int rt_startup_flags;
double rt_huge_val = __builtin_huge_val();
unsigned short rt_ctype_flags[257];
unsigned char rt_ctype_tolower[257];
unsigned char rt_ctype_toupper[257];
// This initializer runs during static initialization, so the linear window is already reserved by
// then.
intptr_t rt_base_address = rt_ds_base();
int rt_dos_ds = rt_dos_selector();
rt_stub_info rt_stubinfo{"stand-in stub", sizeof(rt_stub_info), 4096, 0, 0};

// The tables are indexed by character + 1 (entry 0 is EOF).
static const bool ctype_ready = [] {
  // For 'A' (65), entry 66 gets lower case 97 and flags 653h: alphanumeric, alphabetic, graphic,
  // printable, upper case and hex digit. Entry 0 stays zero.
  for (int c = 0; c < 256; c++) {
    rt_ctype_tolower[c + 1] = static_cast<unsigned char>(std::tolower(c));
    rt_ctype_toupper[c + 1] = static_cast<unsigned char>(std::toupper(c));
    unsigned short f = 0;
    if (std::isalnum(c)) f |= 0x001;
    if (std::isalpha(c)) f |= 0x002;
    if (std::iscntrl(c)) f |= 0x004;
    if (std::isdigit(c)) f |= 0x008;
    if (std::isgraph(c)) f |= 0x010;
    if (std::islower(c)) f |= 0x020;
    if (std::isprint(c)) f |= 0x040;
    if (std::ispunct(c)) f |= 0x080;
    if (std::isspace(c)) f |= 0x100;
    if (std::isupper(c)) f |= 0x200;
    if (std::isxdigit(c)) f |= 0x400;
    rt_ctype_flags[c + 1] = f;
  }
  return true;
}();
