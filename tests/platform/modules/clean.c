/* A module whose imports all come from the C library. */
#include <stdlib.h>

int clean_answer(void) { return (int)strtol("42", NULL, 10); }
