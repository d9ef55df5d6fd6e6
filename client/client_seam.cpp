// Seam for the client modules not built yet (the server browser's menu):
// they do nothing.
#include "client/client.h"
#include "client/demo.h"
#include "client/menu.h"

void Menu_BrowserListChanged() {}
