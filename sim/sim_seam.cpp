// Seam for the server until it is built: no level runs.
#include "sim/server.h"

serverstate sv;
