// Seam for the client modules not built yet (temporary entities,
// status bar, mouse and joystick) and the menus: they do nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/tent.h"

int32_t menu_screen;
int32_t menu_return_screen;
int32_t menu_return_on_error;
char menu_return_reason[32];

void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
void CL_PrecacheTempSounds() {}
void CL_ParseTEnt(const tempentity_record &) {}
void CL_BuildBeamEntities() {}
void CL_ResetTempEntities() {}
void Sbar_MarkDirty() {}
void IN_AccumulateMove(move_cmd *) {}
void Menu_Startup() {}
void Menu_OpenQuit() {}
void Menu_BrowserListChanged() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
void Sbar_Startup() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
void Menu_DrawActive() {}
void Menu_OpenOptions() {}
void Menu_PutChar(int, int, int) {}
void Menu_PutText(int, int, const char *) {}
void Menu_PutAltText(int, int, const char *) {}
void Menu_PutPic(int, int, const pic *) {}
void Menu_PutTransPic(int, int, const pic *) {}
void (*menu_video_draw)();
void (*menu_video_key)(int);
