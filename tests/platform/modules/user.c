/* A module that needs a symbol of the clean module. */
extern int clean_answer(void);

int user_answer(void) { return clean_answer() + 1; }
