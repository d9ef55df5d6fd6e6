// Seam for the server until it is built.
#include "sim/server.h"

void SV_ClientDisconnected() {}
