// Server browser: the console commands over the server-list client, the
// per-frame step of a running query, and the two result tables the
// browser menu reads.
#pragma once

#include <cstdint>

struct listquery;
// The query in progress, null when none.
extern listquery *gamespy_query;
// Its progress in percent.
extern int32_t gamespy_progress;

// One result row; a row is unused while its address is empty.
struct browserentry {
  char address[16];
  int32_t port;
  int32_t ping;
  char hostname[32];
  int32_t players;
  int32_t maxplayers;
  char map[32];
};
enum { BROWSER_ROWS = 400 };
// Populated servers from row 0 on, in ping order; answering empty servers
// at their position in the sorted list.
extern browserentry browser_populated[BROWSER_ROWS];
extern browserentry browser_empty[BROWSER_ROWS];
// Rows filled in browser_populated by the last query.
extern int32_t gamespy_populated;

// Clears the tables and declares cl_master_server_key (write-protected,
// from the setting STANDIN_MASTER_KEY); called by the client start-up.
void Gamespy_Startup();

// The commands slist2, srelist and gspystop.
void Gamespy_Query_f();
void Gamespy_Relist_f();
void Gamespy_Stop_f();
// Advances the server-list query, once per host frame.
void Gamespy_Frame();
