// Server browser: the running master-server query.
#pragma once

#include <cstdint>

struct listquery;
// The query in progress, null when none.
extern listquery *gamespy_query;
// Its progress in percent.
extern int32_t gamespy_progress;

// Advances the server-list query, once per host frame.
void Gamespy_Frame();
