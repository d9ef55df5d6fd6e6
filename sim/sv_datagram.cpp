// What the server sends its clients at the end of each frame: the frame
// datagram (time, client data and the entities the client can see, culled
// by the visibility around its eye), the reliable broadcasts, keep-alives,
// and dropping the clients whose messages fail or overflow.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "net/net.h"
#include "sim/edict.h"
#include "sim/model.h"
#include "sim/progs.h"
#include "sim/server.h"
#include "sim/world.h"

// Each frame SV_SendAllClients first copies the reliable broadcasts into the message of each
// active client, then builds a datagram for each spawned client and sends its queued message once
// the connection is ready. Culling runs through shared state: SV_FatVisibility fills fat_row and
// fat_bytes for one eye point and TouchesVisibleLeaf reads them, so the row holds good only until
// the next client's turn. A failed send or an overflowed message drops that client alone, and the
// loop goes on.
enum {
  REMOTE_DATAGRAM_LIMIT = 1400,
  LOCAL_DATAGRAM_LIMIT = SV_DATAGRAM_SIZE,
  ENTITY_UPDATE_MAX = 24,  // the longest entity update record
  FAT_ROW_SIZE = 8196,     // (65535 leaves + 31) / 8, rounded up to words
};

// The leaves seen from anywhere within 8 units of the point of the last
// SV_FatVisibility, one bit per leaf from leaf 1.
static uint8_t fat_row[FAT_ROW_SIZE];
// Bytes of fat_row in use for the current map. Readers must stay within fat_bytes * 8 bits, since
// the bytes beyond are not cleared.
static int fat_bytes;

// Walks down the tree and ORs in the row of each non-solid leaf within the 8-unit margin. The loop
// follows one side of a plane and recurses only when the point is close enough to it for both
// sides to count.
static void AddToFatVisibility(const vec_xyz point, bsptreenode *node) {
  model *world = sv.worldmodel;
  int row_bytes = (world->numleafs + 7) >> 3;
  // The two clamps keep the OR loop within MAX_VIS_ROW and the cleared part of fat_row. With 100
  // leaves it covers 13 bytes, while SV_FatVisibility has cleared 16.
  if (row_bytes > MAX_VIS_ROW) row_bytes = MAX_VIS_ROW;
  if (row_bytes > fat_bytes) row_bytes = fat_bytes;
  for (;;) {
    if (node->contents < 0) {
      if (node->contents != CONT_SOLID) {
        const uint8_t *row = Mod_LeafVisibility(static_cast<bspleaf *>(node), world);
        for (int i = 0; i < row_bytes; i++) fat_row[i] |= row[i];
      }
      return;
    }
    bspnode *split = static_cast<bspnode *>(node);
    float d = Vec3_Dot(point, split->plane->normal) - split->plane->dist;
    if (d > 8) {
      node = split->children[0];
    } else if (d < -8) {
      node = split->children[1];
    } else {
      AddToFatVisibility(point, split->children[0]);
      node = split->children[1];
    }
  }
}

// Returns the shared static row, which the next call overwrites. Without nodes the row stays all
// zero and nothing counts as visible.
const uint8_t *SV_FatVisibility(const vec_xyz point) {
  fat_bytes = (sv.worldmodel->numleafs + 31) >> 3;
  if (fat_bytes > FAT_ROW_SIZE) fat_bytes = FAT_ROW_SIZE;
  std::memset(fat_row, 0, static_cast<size_t>(fat_bytes));
  if (sv.worldmodel->nodes) AddToFatVisibility(point, sv.worldmodel->nodes);
  return fat_row;
}

// A stored leaf number is used directly as a bit number: 10 tests byte 1 with mask 4. Numbers
// outside the row count as unseen.
static bool TouchesVisibleLeaf(const edict *e) {
  for (int i = 0; i < e->num_leafs; i++) {
    int leaf = e->leafnums[i];
    if (leaf >= 0 && leaf < fat_bytes * 8 && (fat_row[leaf >> 3] & (1 << (leaf & 7)))) return true;
  }
  return false;
}

// Rounds half away from zero.
static int RoundAway(double x) { return static_cast<int>(x < 0 ? x - 0.5 : x + 0.5); }

// Entities go out in edict order, so when the datagram fills up, the highest-numbered ones are
// left out of this frame.
void SV_WriteVisibleEntities(edict *client, sizebuf *msg) {
  vec_xyz eye;
  Vec3_Add(client->v.origin, client->v.view_offset, eye);
  SV_FatVisibility(eye);

  for (int n = 1; n < sv.num_edicts; n++) {
    edict *e = EDICT_NUM(n);
    if (e->free) continue;
    // The client's own entity skips the model and visibility tests, so it is considered even
    // without a model.
    if (e != client) {
      const char *name = PR_StringOrNull(e->v.model_name);
      if (e->v.model_index == 0 || !name || !name[0]) continue;
      if (sv.protocol == PROTOCOL_STANDARD && e->v.model_index >= 256) continue;
      if (!TouchesVisibleLeaf(e)) continue;
    }
    // Reserving room for the longest record means that none is cut in half: with a capacity of
    // 1400, writing stops once more than 1376 bytes are used.
    if (msg->used + ENTITY_UPDATE_MAX > msg->capacity) {
      Con_PlainMessage("packet overflow\n");
      return;
    }

    if (pr_has_alpha_field) {
      if (const int32_t *alpha = ED_FindFieldValue(e, "alpha")) e->alpha = ED_AlphaCode(PR_WordFloat(alpha));
    }
    if (e->alpha == 1 && e->v.effects == 0) continue;

    entity_state state{};
    for (int i = 0; i < 3; i++) {
      state.origin[i] = e->v.origin[i];
      state.angles[i] = e->v.angles[i];
    }
    state.modelindex = static_cast<int>(e->v.model_index);
    state.frame = static_cast<int>(e->v.frame);
    state.colormap = static_cast<int>(e->v.colormap);
    state.skin = static_cast<int>(e->v.skin);
    state.effects = static_cast<int>(e->v.effects);
    state.alpha = e->alpha;

    entity_state baseline;
    SV_BaselineState(e, &baseline);
    int32_t flags = Proto_EntityUpdateFlags(sv.protocol, n, baseline, state,
                                            static_cast<int>(e->v.move_type) == MOVETYPE_STEPPER,
                                            e->send_interval != 0);
    if (!flags) continue;
    // The time to the next think in steps of 1/255 second, kept to one byte: 0.2 seconds gives 51,
    // while 2 seconds gives 510 and wraps to 254.
    int lerpend = RoundAway((e->v.next_think - sv.time) * 255) & 0xFF;
    Proto_WriteEntityUpdate(msg, sv.protocol, n, flags, state, lerpend);
  }
}

// The number of the lowest set bit; 0 when none is set, so that the byte
// the record always carries is there.
static int LowestBit(uint32_t bits) {
  for (int i = 0; i < 32; i++)
    if (bits & (1u << i)) return i;
  return 0;
}

// Damage and fix_angle are cleared as soon as they are written, so a call uses them up and must
// write to a message that is really sent.
void SV_EmitClientData(edict *ent, sizebuf *msg) {
  if (ent->v.damage_taken != 0 || ent->v.damage_saved != 0) {
    edict *from = PROG_TO_EDICT(ent->v.damage_from);
    MSG_PutByte(msg, svc_damage);
    MSG_PutByte(msg, static_cast<int>(ent->v.damage_saved));
    MSG_PutByte(msg, static_cast<int>(ent->v.damage_taken));
    // The damage is placed at the middle of the source's box: mins of -24 and maxs of 40 put it 8
    // above the origin on that axis.
    for (int i = 0; i < 3; i++)
      MSG_PutCoord(msg, from->v.origin[i] + 0.5f * (from->v.mins[i] + from->v.maxs[i]));
    ent->v.damage_taken = 0;
    ent->v.damage_saved = 0;
  }

  SV_ComputeIdealPitch(ent);

  if (ent->v.fix_angle != 0) {
    MSG_PutByte(msg, svc_setangle);
    for (int i = 0; i < 3; i++) MSG_PutAngle(msg, ent->v.angles[i]);
    ent->v.fix_angle = 0;
  }

  clientdata_record d{};
  d.viewheight = ent->v.view_offset[2];
  d.idealpitch = ent->v.ideal_pitch;
  for (int i = 0; i < 3; i++) {
    d.punchangle[i] = ent->v.punch_angle[i];
    d.velocity[i] = ent->v.velocity[i];
  }
  // The bits are gathered as unsigned so that shifting into bit 31 is well defined. An items2
  // field fills bits 23 and up; without one, the low four bits of server_flags land in bits 28 to
  // 31.
  uint32_t items = static_cast<uint32_t>(static_cast<int32_t>(ent->v.items));
  if (const int32_t *items2 = ED_FindFieldValue(ent, "items2"))
    items |= static_cast<uint32_t>(static_cast<int32_t>(PR_WordFloat(items2))) << 23;
  else
    items |= static_cast<uint32_t>(static_cast<int32_t>(pr_global_struct->server_flags)) << 28;
  d.items = static_cast<int32_t>(items);
  d.onground = (static_cast<int>(ent->v.flags) & FLAG_ONGROUND) != 0;
  d.inwater = ent->v.water_level >= 2;
  d.weaponframe = static_cast<int>(ent->v.weapon_frame);
  d.armor = static_cast<int>(ent->v.armor_value);
  d.weapon = SV_ModelIndex(PR_StringOrNull(ent->v.weapon_model));
  d.health = static_cast<int>(ent->v.health);
  d.ammo = static_cast<int>(ent->v.current_ammo);
  d.shells = static_cast<int>(ent->v.ammo_1);
  d.nails = static_cast<int>(ent->v.ammo_2);
  d.rockets = static_cast<int>(ent->v.ammo_3);
  d.cells = static_cast<int>(ent->v.ammo_4);
  int weapon = static_cast<int>(ent->v.weapon);
  // Games other than the standard one send the number of the weapon's bit in place of its value:
  // 64 becomes 6.
  d.activeweapon = game_standard ? weapon : LowestBit(static_cast<uint32_t>(weapon));
  d.weaponalpha = ent->alpha;
  Proto_WriteClientData(msg, sv.protocol, d);
}

// Host_RemoveClient is given no slot, so the one to drop is handed over in host_client.
static void DropClient(clientslot *slot, int crash) {
  host_client = slot;
  Host_RemoveClient(crash);
}

// Returns 0 when the send failed and the client has been dropped, so the caller must leave the
// slot alone for the rest of the frame.
int SV_SendFrameDatagram(clientslot *slot) {
  static uint8_t bytes[SV_DATAGRAM_SIZE];
  sizebuf msg{};
  msg.bytes = bytes;
  bool local = !std::strcmp(slot->netconnection->address_text, "LOCAL");
  msg.capacity = local ? LOCAL_DATAGRAM_LIMIT : REMOTE_DATAGRAM_LIMIT;

  MSG_PutByte(&msg, svc_time);
  MSG_PutFloat(&msg, static_cast<float>(sv.time));
  SV_EmitClientData(slot->player, &msg);
  SV_WriteVisibleEntities(slot->player, &msg);
  // The unreliable broadcasts go in whole or not at all. When too little room is left, this client
  // misses them for the frame.
  if (msg.used + sv.datagram.used < msg.capacity) SZ_Append(&msg, sv.datagram.bytes, sv.datagram.used);

  if (NET_PostUnreliable(slot->netconnection, &msg) == -1) {
    DropClient(slot, 1);
    return 0;
  }
  return 1;
}

void SV_BroadcastReliable() {
  for (int i = 0; i < svs.maxclients; i++) {
    clientslot *slot = &svs.clients[i];
    if (!slot->player) continue;
    int frags = static_cast<int>(slot->player->v.frags);
    // Comparing with old_frags sends a score only when it changes, not on each frame.
    if (slot->old_frags == frags) continue;
    for (int j = 0; j < svs.maxclients; j++) {
      clientslot *to = &svs.clients[j];
      if (!to->active) continue;
      MSG_PutByte(&to->message, svc_updatefrags);
      MSG_PutByte(&to->message, i);
      MSG_PutShort(&to->message, frags);
    }
    slot->old_frags = frags;
  }
  for (int j = 0; j < svs.maxclients; j++) {
    clientslot *to = &svs.clients[j];
    if (to->active) SZ_Append(&to->message, sv.reliable_datagram.bytes, sv.reliable_datagram.used);
  }
  // Emptied only after each active client has been given its own copy.
  SZ_Reset(&sv.reliable_datagram);
}

void SV_SendKeepAlive(clientslot *slot) {
  uint8_t bytes[4];
  sizebuf msg{};
  msg.bytes = bytes;
  msg.capacity = sizeof bytes;
  MSG_PutByte(&msg, svc_nop);
  if (NET_PostUnreliable(slot->netconnection, &msg) == -1) DropClient(slot, 1);
  slot->last_message = host_realclock;
}

void SV_ResetDatagram() { SZ_Reset(&sv.datagram); }

void SV_SendAllClients() {
  SV_BroadcastReliable();

  for (int i = 0; i < svs.maxclients; i++) {
    clientslot *slot = &svs.clients[i];
    if (!slot->active) continue;
    if (slot->spawned) {
      if (!SV_SendFrameDatagram(slot)) continue;
    } else if (!slot->sendsignon) {
      // While sign-on waits for the client, its queued message is held back. Only a no-op goes
      // out, after more than 5 seconds without a send.
      if (host_realclock - slot->last_message > 5) SV_SendKeepAlive(slot);
      continue;
    }

    // Tested before sending, because a message that overflowed no longer holds everything written
    // to it.
    if (slot->message.hadoverflow) {
      slot->message.hadoverflow = 0;
      DropClient(slot, 1);
      continue;
    }
    if (!slot->message.used && !slot->dropasap) continue;
    // The message stays queued until the connection can take it, and a requested drop waits for
    // the same moment.
    if (!NET_ReadyToSend(slot->netconnection)) continue;
    if (slot->dropasap) {
      DropClient(slot, 0);
      continue;
    }
    if (NET_SendMessage(slot->netconnection, &slot->message) == -1) {
      DropClient(slot, 1);
      continue;
    }
    SZ_Reset(&slot->message);
    slot->last_message = host_realclock;
    slot->sendsignon = 0;
  }

  // The muzzle flash lasts one frame.
  for (int n = 1; n < sv.num_edicts; n++) {
    // Done after the client loop, so that each client's datagram can still carry the flash.
    edict *e = EDICT_NUM(n);
    e->v.effects = static_cast<float>(static_cast<int>(e->v.effects) & ~EF_MUZZLEFLASH);
  }
}
