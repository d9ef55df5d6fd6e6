// The internet client's model checks: the CRC-16 of the player and eye
// models goes into the user information under the two model-check keys
// and, once connected, to the server, which can refuse altered models.
#include <cstdio>
#include <cstring>

#include "bvclient/client.h"
#include "bvclient/info.h"
#include "core/common.h"
#include "core/msg.h"
#include "core/zone.h"
#include "sim/model.h"

uint8_t player_model_skin[PLAYER_SKIN_SIZE];

void Mod_ReportModelCheck(const char *name, const uint8_t *file, int length) {
  const char *key;
  if (!std::strcmp(name, "progs/player.mdl"))
    key = cl_text_pmodel_key;
  else if (!std::strcmp(name, "progs/eyes.mdl"))
    key = cl_text_emodel_key;
  else
    return;

  int crc = CRC16_OfBlock(file, length);  // the file as loaded, before any conversion
  char value[16];
  std::snprintf(value, sizeof value, "%d", crc);
  InfoStr_Set(cls.userinfo, key, value, MAX_INFO_STRING);
  if (cls.state >= ca_online) {
    char text[64];
    std::snprintf(text, sizeof text, "setinfo %s %d", key, crc);
    MSG_PutByte(&cls.netchan.message, clc_textcmd);
    MSG_PutString(&cls.netchan.message, text);
  }
}

// The level's reset empties the model table; the hunk under the brush
// models is freed after it.
void CL_ClearModels() {
  for (int i = 0; i < mod_numknown; i++) {
    model *m = &mod_known[i];
    if (m->kind == MODEL_ALIAS && m->cache.data) Cache_Free(&m->cache);
    *m = model{};
  }
  mod_numknown = 0;
}
