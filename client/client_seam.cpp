// Seam for the client and the menus until they are built: no connection,
// no menus.
#include "client/client.h"
#include "client/menu.h"

client_session cls;
client_level cl;

void CL_ResetLevelState() {}
void CL_ChatStateChanged() {}
void Menu_Toggle() {}
void Menu_DispatchKey(int) {}
