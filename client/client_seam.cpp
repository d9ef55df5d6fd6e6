// Seam for the client and the menus until they are built: no connection,
// no menus.
#include "client/client.h"
#include "client/input.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"

client_session cls;
client_level cl;

void CL_ResetLevelState() {}
void CL_ChatStateChanged() {}
void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
void Menu_Startup() {}
void Menu_OpenQuit() {}
void CL_Startup() {}
void CL_WriteToServer() {}
void CL_ReadFromServer() {}
void CL_CloseConnection() {}
void CL_PlayNextDemo() {}
void CL_FadeDynLights() {}
void IN_Setup() {}
void IN_PollButtons() {}
void IN_Close() {}
void V_Startup() {}
void Chase_RegisterCvars() {}
void Sbar_Startup() {}
