// Seam for the parts of networking not built yet: the server browser has
// no menu screen.
#include "client/menu.h"
#include "net/net.h"

void Menu_OpenBrowser() {}
