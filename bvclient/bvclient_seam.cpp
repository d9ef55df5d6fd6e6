// The internet client's calls into parts not built for it yet: each does
// nothing.
#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "client/view.h"

// view
void CL_ResetViewSize() {}
