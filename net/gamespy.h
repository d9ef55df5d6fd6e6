// Server browser: the running master-server query.
#pragma once

#include <cstdint>

struct listquery;
// The query in progress, null when none.
extern listquery *gamespy_query;
// Its progress in percent.
extern int32_t gamespy_progress;

// The commands slist2, srelist and gspystop.
void Gamespy_Query_f();
void Gamespy_Relist_f();
void Gamespy_Stop_f();
// Advances the server-list query, once per host frame.
void Gamespy_Frame();
