// Seam for the client modules not built yet (temporary entities,
// view, status bar, mouse and joystick) and the menus: they do nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/tent.h"
#include "client/view.h"

void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
void CL_PrecacheTempSounds() {}
void CL_ParseTEnt(const tempentity_record &) {}
void CL_BuildBeamEntities() {}
void CL_ResetTempEntities() {}
void V_ReadDamage(int, int, const float *) {}
void V_StartCentering() {}
void V_StopCentering() {}
void Sbar_MarkDirty() {}
void IN_AccumulateMove(move_cmd *) {}
void Menu_Startup() {}
void Menu_OpenQuit() {}
void Menu_BrowserListChanged() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
void V_Startup() {}
float V_RollFromVelocity(const float *, const float *) { return 0; }
void Chase_RegisterCvars() {}
void Sbar_Startup() {}
