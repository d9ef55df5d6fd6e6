// Run-time modules: the export table, the unresolved-symbol log and the
// load, look-up and unload helpers.
#include "core/dxe.h"

#include <dlfcn.h>
#include <math.h>
#include <setjmp.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/common.h"
#include "core/sys.h"
#include "platform/dos/runtime.h"

// Loads run-time modules and gives them the program's functions and data by name. DXE_Startup
// registers the export table and has to run before modules that need it are loaded. During
// DXE_LoadModule the loader calls DXE_OnUnresolved for each name it cannot bind; the handler logs
// the name and raises this counter, and the load then stops the program if the counter is not
// zero. Symbol look-up and unloading pass straight to the loader with the handle obtained there.
static int dxe_unresolved_count;

// Handed back for every unresolved symbol so that loading can finish.
static int DXE_Stub() { return 0; }

// Opens and closes the log for each symbol, so the lines are complete on disk before the program
// stops. If the log cannot be opened, the symbol is still counted.
static void *DXE_OnUnresolved(const char *name) {
  if (FILE *log = std::fopen("dxe.log", "a")) {
    std::fprintf(log, "%s: unresolved symbol.\n", name);
    std::fflush(log);
    std::fclose(log);
  }
  dxe_unresolved_count++;
  // A usable address lets the loader go on to the next name, so one failed load lists the missing
  // symbols together instead of ending at the first.
  return reinterpret_cast<void *>(&DXE_Stub);
}

void DXE_Startup() {
  // The handler appends, so lines from an earlier run would otherwise mix with new ones. A missing
  // log does no harm.
  std::remove("dxe.log");
  dxe_register_exports(dxe_exports);
}

void *DXE_LoadModule(const char *filename, int global) {
  // The count belongs to one load; a leftover value would blame this module for names missing in
  // another.
  dxe_unresolved_count = 0;
  // The handler is set just around the open call and removed directly after it, so later loader
  // activity does not reach the counter.
  dxe_set_unresolved_handler(DXE_OnUnresolved);
  void *handle = dxe_open(filename, global ? DXE_MODE_GLOBAL : 0);
  dxe_set_unresolved_handler(nullptr);
  // Checked before the handle is handed out, so no caller runs a module in which DXE_Stub stands
  // in for a real function.
  if (dxe_unresolved_count != 0)
    Sys_Fatal("Unresolved symbol(s) in %s. See DXE.LOG for details.", filename);
  // Null passes through here when the file could not be loaded and no symbol was counted.
  return handle;
}

void *DXE_FindSymbol(void *handle, const char *name) { return dxe_sym(handle, name); }

// Addresses obtained through DXE_FindSymbol for this module must not be used afterwards.
void DXE_UnloadModule(void *handle) { dxe_close(handle); }

// --- the export table -------------------------------------------------
#define X(name, object) {name, reinterpret_cast<void *>(object)}
using d1 = double (*)(double);
using d2 = double (*)(double, double);
using sfn = char *(*)(char *, int);
using sfn2 = char *(*)(char *, const char *);

// Maps the names modules import to addresses. Functions and data objects share the table, so a
// data entry such as "__stdout" gives the address of the variable, not its value. The casts on the
// maths and string functions pick one overload, as the bare name would be ambiguous. Some names
// lead to the same function: "_stricmp" and "_strcasecmp" both reach strcasecmp. The null pair
// ends the table and must stay last.
const dxe_symbol dxe_exports[] = {
    X("_dlclose", &dxe_close),
    X("_dlopen", &dxe_open),
    X("_dlsym", &dxe_sym),
    X("___assert", &rt_assert_fail),
    X("_errno", &errno),
    X("_longjmp", &longjmp),
    X("_setjmp", &_setjmp),
    X("_signal", &signal),
    X("_abort", &abort),
    X("_exit", &exit),
    X("_rand", &rand),
    X("_srand", &srand),
    X("_bsearch", &bsearch),
    X("_atol", &atol),
    X("_strtod", &strtod),
    X("_strtol", &strtol),
    X("_strtoul", &strtoul),
    X("_qsort", &qsort),
    X("_getenv", &getenv),
    X("_putenv", &putenv),
    X("_malloc", &malloc),
    X("_calloc", &calloc),
    X("_realloc", &realloc),
    X("_free", &free),
    X("_memcmp", &memcmp),
    X("_memcpy", &memcpy),
    X("_memset", &memset),
    X("_memmove", &memmove),
    X("_strcat", &strcat),
    X("_strncat", &strncat),
    X("_memchr", static_cast<void *(*)(void *, int, size_t)>(&memchr)),
    X("_strchr", static_cast<sfn>(&strchr)),
    X("_strcmp", &strcmp),
    X("_strcpy", &strcpy),
    X("_strdup", &strdup),
    X("_strlen", &strlen),
    X("_strncmp", &strncmp),
    X("_strncpy", &strncpy),
    X("_strrchr", static_cast<sfn>(&strrchr)),
    X("_strstr", static_cast<sfn2>(&strstr)),
    X("_strcspn", &strcspn),
    X("_strtok", &strtok),
    X("_strcasecmp", &strcasecmp),
    X("_strncasecmp", &strncasecmp),
    X("_stricmp", &strcasecmp),
    X("_strnicmp", &strncasecmp),
    X("_strlwr", &rt_strlwr),
    X("_strupr", &rt_strupr),
    X("__stderr", &stderr),
    X("__stdout", &stdout),
    X("_fopen", &fopen),
    X("_freopen", &freopen),
    X("_fclose", &fclose),
    X("_fflush", &fflush),
    X("_fread", &fread),
    X("_fwrite", &fwrite),
    X("_fseek", &fseek),
    X("_ftell", &ftell),
    X("_feof", &feof),
    X("_getc", &getc),
    X("_ungetc", &ungetc),
    X("_fgetc", &fgetc),
    X("_fgets", &fgets),
    X("_fputc", &fputc),
    X("_fputs", &fputs),
    X("_putc", &putc),
    X("_putchar", &putchar),
    X("_puts", &puts),
    X("_fprintf", &fprintf),
    X("_printf", &printf),
    X("_sprintf", &sprintf),
    X("_vsprintf", &vsprintf),
    // The program's own bounded formatter, not the C library's.
    X("_vsnprintf", &Com_vsnprintf),
    X("_vfprintf", &vfprintf),
    X("_fscanf", &fscanf),
    X("_sscanf", &sscanf),
    X("_usleep", &rt_usleep),
    X("_clock", &clock),
    X("_uclock", &rt_uclock),
    X("___ctype_tolower", &rt_ctype_tolower),
    X("___ctype_toupper", &rt_ctype_toupper),
    X("___ctype_flags", &rt_ctype_flags),
    X("_tolower", &tolower),
    X("_toupper", &toupper),
    X("___huge_val", &rt_huge_val),
    X("_acos", static_cast<d1>(&acos)),
    X("_asin", static_cast<d1>(&asin)),
    X("_atan", static_cast<d1>(&atan)),
    X("_atan2", static_cast<d2>(&atan2)),
    X("_atof", &atof),
    X("_atoi", &atoi),
    X("_ceil", static_cast<d1>(&ceil)),
    X("_sin", static_cast<d1>(&sin)),
    X("_cos", static_cast<d1>(&cos)),
    X("_tan", static_cast<d1>(&tan)),
    X("_floor", static_cast<d1>(&floor)),
    X("_sqrt", static_cast<d1>(&sqrt)),
    X("_log", static_cast<d1>(&log)),
    X("_pow", static_cast<d2>(&pow)),
    X("_exp", static_cast<d1>(&exp)),
    X("_frexp", static_cast<double (*)(double, int *)>(&frexp)),
    X("_ldexp", static_cast<double (*)(double, int)>(&ldexp)),
    X("___startup_flags", &rt_startup_flags),
    X("___base_address", &rt_base_address),
    X("___nearptr_enable", &rt_nearptr_enable),
    X("___nearptr_disable", &rt_nearptr_disable),
    X("_dosmemput", &rt_dosmemput),
    X("_movedata", &rt_movedata),
    X("_enable", &rt_enable),
    X("_disable", &rt_disable),
    X("_int86", &rt_int86),
    X("___dpmi_int", &dpmi_simulate_int),
    X("___dpmi_physical_address_mapping", &dpmi_map_physical),
    X("___dpmi_free_physical_address_mapping", &dpmi_unmap_physical),
    X("___dpmi_allocate_ldt_descriptors", &dpmi_alloc_descriptors),
    X("___dpmi_free_ldt_descriptor", &dpmi_free_descriptor),
    X("___dpmi_get_segment_base_address", &dpmi_get_segment_base),
    X("___dpmi_set_segment_base_address", &dpmi_set_segment_base),
    X("___dpmi_set_segment_limit", &dpmi_set_segment_limit),
    X("__stubinfo", &rt_stubinfo),
    X("__dos_ds", &rt_dos_ds),
    {nullptr, nullptr},
};
#undef X
// Counts the entries plus the ending null pair, so a dropped or added line stops the build until
// the number is changed too; one more export makes it 122 + 1.
static_assert(sizeof dxe_exports / sizeof dxe_exports[0] == 121 + 1);
