/* A module that needs a symbol nobody offers. */
extern int missing_symbol_for_test(void);

int uses_missing(void) { return missing_symbol_for_test(); }
