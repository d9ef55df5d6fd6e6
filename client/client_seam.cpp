// Seam for the client modules not built yet (temporary entities,
// mouse and joystick): they do nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/tent.h"

void CL_PrecacheTempSounds() {}
void CL_ParseTEnt(const tempentity_record &) {}
void CL_BuildBeamEntities() {}
void CL_ResetTempEntities() {}
void IN_AccumulateMove(move_cmd *) {}
void Menu_BrowserListChanged() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
