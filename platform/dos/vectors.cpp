// Protected-mode interrupt vectors (DPMI 0204h/0205h).  An empty vector
// stands for the host's default handler.
#include "platform/dos/dpmi.h"
#include "platform/pc/machine.h"

static pm_vector vectors[256];

int dpmi_get_pm_vector(int vector, pm_vector *out) {
  if (vector < 0 || vector > 255) return -1;
  *out = vectors[vector];
  return 0;
}

int dpmi_set_pm_vector(int vector, const pm_vector *in) {
  if (vector < 0 || vector > 255) return -1;
  vectors[vector] = *in;
  return 0;
}

void (*pc_vector_handler(int vector))() {
  return vector >= 0 && vector <= 255 ? vectors[vector].handler : nullptr;
}
