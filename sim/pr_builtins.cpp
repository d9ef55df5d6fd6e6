// The builtin table: the native functions the bytecode calls by number.
// Numbers without a builtin yet (and the unused ones) raise the run-time
// error of PF_Missing.
#include "sim/progs.h"

static void PF_Missing() { PR_RaiseRunError("unimplemented bulitin"); }

static builtin_fn builtin_table[PR_NUM_BUILTINS] = {
#define M PF_Missing
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,
#undef M
};

builtin_fn *pr_builtins = builtin_table;
int32_t pr_numbuiltins = PR_NUM_BUILTINS;
