// Seam for the server browser until it is built: no query runs.
#include "net/gamespy.h"

listquery *gamespy_query;
int32_t gamespy_progress;
