// Entities, players and projectiles: full and delta entity packets against
// hand-built messages (base frames, removes, flushes, the entity-number
// extension and the malformed cases), player states, projectiles, dynamic
// lights, solid things and the render list.
#include <string>

#include "frame_env.h"
#include "render_sw/particles.h"
#include "support/traps.h"

namespace {

using bv_test::Bytes;
using bv_test::Packet;

// One coded entity: the word (number and high bits), the low byte when
// any low bit is set, then the fields the bits name.
struct Delta {
  int number;
  int bits = 0;
  int model = 0, frame = 0, colormap = 0, skin = 0, effects = 0;
  float origin[3] = {0, 0, 0};
  float angles[3] = {0, 0, 0};
  int ext = -1;  // extension byte, -1 none
  // Adds the marker bits itself, so a test names just the fields it wants. Origins and angles
  // alternate axis by axis, and changing that order would shift every later byte.
  void Put(Packet &p) const {
    int b = bits;
    if (b & 0xFF) b |= EDB_MOREBITS;
    if (ext >= 0) b |= EDB_MOREBITS | EDB_EXTEND;
    // Nine bits hold the number, up to 511, and the upper seven bits go into the same word. Higher
    // numbers need the extension byte.
    p.Short(static_cast<int16_t>((number & 0x1FF) | (b & 0xFE00)));
    if (b & EDB_MOREBITS) p.Byte(b & 0xFF);
    if (ext >= 0) p.Byte(ext);
    if (b & EDB_MODEL) p.Byte(model);
    if (b & EDB_FRAME) p.Byte(frame);
    if (b & EDB_COLORMAP) p.Byte(colormap);
    if (b & EDB_SKIN) p.Byte(skin);
    if (b & EDB_EFFECTS) p.Byte(effects);
    if (b & EDB_ORIGIN0) p.Coord(origin[0]);
    if (b & EDB_ANGLE0) p.Angle(angles[0]);
    if (b & EDB_ORIGIN1) p.Coord(origin[1]);
    if (b & EDB_ANGLE1) p.Angle(angles[1]);
    if (b & EDB_ORIGIN2) p.Coord(origin[2]);
    if (b & EDB_ANGLE2) p.Angle(angles[2]);
  }
};

// A delta update begins with the low byte of its base sequence, a full one directly with the
// entities. The zero word ends both.
Bytes EntityPacket(const std::vector<Delta> &deltas, int from = -1) {
  Packet p;
  if (from >= 0) p.Byte(from);
  for (const Delta &d : deltas) d.Put(p);
  p.Short(0);
  return p.Get();
}

// Works on entity updates of the frame with incoming sequence 200, for a client whose outgoing
// sequence is 205. The baselines of entities 3, 5, 9 and 600 give fields that an update leaves out
// a recognisable value.
class Entities : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    cls.netchan.incoming_sequence = 200;
    cls.netchan.outgoing_sequence = 205;
    for (int n : {3, 5, 9, 600}) {
      cl.baselines[n].number = n;
      cl.baselines[n].modelindex = 2;
      // The x origin tells which baseline was used: 50 for entity 5, 6000 for entity 600.
      cl.baselines[n].origin[0] = 10.0f * n;
    }
  }

  // Frames live in a ring, so a sequence is masked to find its slot and a later one can overwrite
  // it.
  const packetentities &Frame(int sequence) { return cl.frames[sequence & UPDATE_MASK].entities; }

  // Parses an update as the frame of the incoming sequence; with a base,
  // as a delta against it.
  void Parse(const std::vector<Delta> &deltas, int base = -1) {
    // The base is given twice, here in full as the one asked for and in the message as its low
    // byte, so that both agree.
    cl.frames[cls.netchan.incoming_sequence & UPDATE_MASK].delta_sequence = base;
    SetMessage(EntityPacket(deltas, base >= 0 ? base & 0xFF : -1));
    CL_ParsePacketEntities(base >= 0);
    // Holds for flushed updates too: bytes left unread would be taken for the next server message.
    EXPECT_EQ(net_message.used, msg_getpos) << "the whole update is read";
  }

  std::vector<int> Numbers(int sequence) {
    std::vector<int> out;
    for (int i = 0; i < Frame(sequence).count; i++) out.push_back(Frame(sequence).entities[i].number);
    return out;
  }
};

TEST_F(Entities, FullUpdateStartsFromBaselines) {
  Delta moved{5, EDB_ORIGIN1 | EDB_FRAME};
  moved.origin[1] = -12.5f;
  moved.frame = 7;
  // The short form lists model, frame, colormap and skin in order, so entity 9 gets model 4 and
  // skin 2. Entity 3 sends no field at all.
  Parse({{3}, moved, Delta{9, EDB_MODEL | EDB_SKIN, 4, 0, 0, 2}});
  EXPECT_EQ((std::vector<int>{3, 5, 9}), Numbers(200));
  const netentity &e5 = Frame(200).entities[1];
  EXPECT_EQ(50, e5.origin[0]);  // from the baseline
  EXPECT_EQ(-12.5f, e5.origin[1]);
  EXPECT_EQ(7, e5.frame);
  EXPECT_EQ(EDB_ORIGIN1 | EDB_FRAME, e5.flags);
  EXPECT_EQ(4, Frame(200).entities[2].modelindex);
  EXPECT_EQ(2, Frame(200).entities[2].skin_index);
  EXPECT_EQ(200, cl.validsequence);
  EXPECT_EQ(0, cl.frames[200 & UPDATE_MASK].invalid);
}

TEST_F(Entities, DeltaUpdateMergesWithItsBase) {
  Parse({{3}, {5}, {9}});
  // Moved on before the second update, which would otherwise be written over its own base in slot
  // 200.
  cls.netchan.incoming_sequence = 201;
  Delta changed{5, EDB_EFFECTS};
  changed.effects = 8;
  Parse({changed, Delta{7, EDB_REMOVE}, Delta{9, EDB_REMOVE}, Delta{12, EDB_MODEL, 3}}, 200);
  // 3 copied, 5 changed, 7 (not in the base) ignored, 9 gone, 12 new.
  EXPECT_EQ((std::vector<int>{3, 5, 12}), Numbers(201));
  EXPECT_EQ(8, Frame(201).entities[1].effects);
  // Not sent in this update, so it has to come from the base frame.
  EXPECT_EQ(50, Frame(201).entities[1].origin[0]);
  EXPECT_EQ(201, cl.validsequence);
  EXPECT_EQ((std::vector<int>{3, 5, 9}), Numbers(200));  // the base is untouched
}

TEST_F(Entities, UnusableBasesFlushTheUpdate) {
  // The first base is 142, the smallest distance tried here that is already too old: 205 - 142 =
  // 63. The second case has no base, so there is nothing a remove could refer to.
  struct Case {
    int base;
    std::vector<Delta> deltas;
    int incoming;
  } cases[] = {
      {205 - 63, {{3}}, 200},                  // 63 behind the outgoing sequence
      {-1, {Delta{3, EDB_REMOVE}, {5}}, 200},  // a remove on a full update
  };
  for (const Case &c : cases) {
    // Set to a nonzero value first, so that the 0 checked below must come from the flush.
    cl.validsequence = 150;
    cl.frames[200 & UPDATE_MASK].entities.count = 1;
    // Parse also checks that the refused update was read to its end.
    Parse(c.deltas, c.base);
    EXPECT_EQ(0, cl.validsequence) << c.base;
    EXPECT_EQ(1, cl.frames[200 & UPDATE_MASK].invalid) << c.base;
  }
  // The next full update makes the client valid again.
  Parse({{3}});
  EXPECT_EQ(200, cl.validsequence);
  EXPECT_EQ(0, cl.frames[200 & UPDATE_MASK].invalid);
}

TEST_F(Entities, MalformedUpdatesEndTheGame) {
  // The first message holds entity 3 and then stops. The second has the word 0x8205, entity 5 with
  // more to come, and ends one byte later. The third has not even a first word.
  struct Case {
    Bytes bytes;
    const char *message;
  } cases[] = {
      {{0x03, 0x00}, "msg_badread in packetentities"},  // no end word
      {{0x05, 0x82, 0x01}, "msg_badread in packetentities"},
      {{}, "msg_badread in packetentities"},
  };
  for (const Case &c : cases) {
    // The error of the previous case left the client idle, so the state is set again to see it
    // change.
    cls.state = ca_active;
    SetMessage(c.bytes);
    BvConsole out;
    EXPECT_THROW(CL_ParsePacketEntities(0), host_abort);
    EXPECT_NE(std::string::npos, out.Text().find(c.message)) << out.Text();
    EXPECT_EQ(ca_idle, cls.state);
  }

  std::vector<Delta> many;
  // More entities than one frame can hold. The numbers stay below 512, so the count alone is at
  // fault.
  for (int i = 1; i <= 301; i++) many.push_back(Delta{i});
  cls.negotiated_extensions = 0;
  SetMessage(EntityPacket(many));
  BvConsole out;
  EXPECT_THROW(CL_ParsePacketEntities(0), host_abort);
  EXPECT_NE(std::string::npos, out.Text().find("CL_ParsePacketEntities: newindex == MAX_PACKET_ENTITIES"));
}

TEST_F(Entities, HighEntityNumbersComeWithTheExtensionByte) {
  cls.negotiated_extensions = PEXT_ENTITYDBL | PEXT_MODELDBL;
  // The word carries 600 - 512 = 88 and the extension byte adds the 512 back. The model works the
  // same way: 9 + 256 = 265.
  Delta high{600 - 512, EDB_MODEL, 9};
  high.ext = EDBX_ENTITY512 | EDBX_MODEL256;
  Parse({{3}, high});
  ASSERT_EQ(2, Frame(200).count);
  EXPECT_EQ(600, Frame(200).entities[1].number);
  EXPECT_EQ(265, Frame(200).entities[1].modelindex);
  // 10 * 600, so the baseline was looked up with the full number and not with 88.
  EXPECT_EQ(6000, Frame(200).entities[1].origin[0]);  // its own baseline

  // A delta removing it consumes its extra bytes.
  cls.netchan.incoming_sequence = 201;
  Delta gone{600 - 512, EDB_REMOVE};
  // Without this the remove would name entity 88, and 600 would be copied over from the base.
  gone.ext = EDBX_ENTITY512;
  Parse({gone}, 200);
  EXPECT_EQ((std::vector<int>{3}), Numbers(201));
}

TEST_F(Entities, PlayerStatesAndProjectiles) {
  // A player whose update names no model gets this one; player 3 below depends on it.
  cl.playerindex = 7;
  cl.spikeindex = 5;
  cl.parsecount = 300;
  cl.parsecounttime = 10;
  Packet p;
  // With no flags set, a player is just number, flags, origin and frame.
  p.Byte(3).Short(0).Coord(1).Coord(2).Coord(3).Byte(4);  // flags 0
  p.Byte(4).Short(PIF_MSEC | PIF_COMMAND | PIF_VELOCITY1 | PIF_MODEL | PIF_WEAPONFRAME);
  // The frame 1 is followed by the 100 milliseconds that PIF_MSEC announces. The command, one
  // velocity axis, the model and the weapon frame come next, in that order.
  p.Coord(0).Coord(0).Coord(0).Byte(1).Byte(100);
  movecmd cmd{};
  cmd.angles[1] = 90;
  cmd.forward = 200;
  cmd.msec = 12;
  static const movecmd nullcmd{};
  // The command is written as the difference from an empty one, so the reader must start from an
  // empty one as well.
  MSG_PutMoveCmd(&p.buf, &nullcmd, &cmd);
  p.Short(-250).Byte(9).Byte(3);
  SetMessage(p.Get());
  // Each call reads one player, so the second depends on the first stopping at the right byte.
  CL_ParsePlayerinfo();
  CL_ParsePlayerinfo();
  EXPECT_FALSE(msg_getbad);

  const playerinfo &a = cl.frames[300 & UPDATE_MASK].players[3];
  EXPECT_EQ(300, a.messagenum);
  EXPECT_EQ(3, a.origin[2]);
  EXPECT_EQ(4, a.frame);
  EXPECT_EQ(10, a.state_time);
  EXPECT_EQ(7, a.modelindex);
  EXPECT_EQ(0, a.velocity[0] + a.velocity[1] + a.velocity[2]);
  EXPECT_EQ(0, a.skin_index + a.effects + a.weaponframe);
  const playerinfo &b = cl.frames[300 & UPDATE_MASK].players[4];
  // The state is 100 milliseconds older than the message that brought it.
  EXPECT_DOUBLE_EQ(10 - 0.1, b.state_time);
  EXPECT_EQ(200, b.command.forward);
  EXPECT_FLOAT_EQ(90, b.viewangles[1]);
  EXPECT_EQ(-250, b.velocity[1]);
  EXPECT_EQ(9, b.modelindex);
  EXPECT_EQ(3, b.weaponframe);

  // 33 projectiles: the 33rd is read and dropped.
  Packet n;
  n.Byte(33);
  for (int i = 0; i < 33; i++)
    for (int v : {0, 0, 0, 0, 0, 0}) n.Byte(i == 1 ? 0xFF : v);
  // A known byte after the 33 * 6 bytes of projectiles: it is read correctly only if the dropped
  // one was consumed too.
  n.Byte(svc_nop);
  SetMessage(n.Get());
  CL_ResetProjectiles();
  CL_ParseProjectiles();
  EXPECT_EQ(svc_nop, MSG_GetByte());

  // Linked into the render list: all zeros is at -4096 with no pitch or yaw.
  std::strcpy(cl.model_name[5], "progs/spike.mdl");
  model spike{};
  cl.model_precache[5] = &spike;
  cl.validsequence = 1;
  cl.parsecount = 1;
  CL_EmitEntities();
  ASSERT_EQ(32, cl_numvisedicts);
  EXPECT_EQ(&spike, cl_visedicts[0].model);
  EXPECT_EQ(-4096, cl_visedicts[0].origin[0]);
  EXPECT_EQ(-4096, cl_visedicts[0].origin[2]);
  EXPECT_EQ(0, cl_visedicts[0].angles[0] + cl_visedicts[0].angles[1]);
  // Coordinates are 12 bits in steps of 2, offset by 4096. With all bits set that is 2 * 4095 -
  // 4096 = 4094, and the y line reaches the same value from its own byte split.
  EXPECT_EQ(2 * (255 + 256 * 15) - 4096, cl_visedicts[1].origin[0]);
  EXPECT_EQ(2 * (15 + 16 * 255) - 4096, cl_visedicts[1].origin[1]);
  // Pitch has 4 bits and yaw 8, both cut to whole degrees: 5400 / 16 gives 337 and 91800 / 256
  // gives 358.
  EXPECT_EQ((360 * 15) >> 4, cl_visedicts[1].angles[0]);
  EXPECT_EQ((360 * 255) >> 8, cl_visedicts[1].angles[1]);

  SetMessage({40});
  EXPECT_FATAL(CL_ParsePlayerinfo(), "CL_ParsePlayerinfo: bad num");
}

TEST_F(Entities, DynamicLightsAreKeyedAndDecay) {
  cl.time = 5;
  // The lights are global and outlive a test, so leftovers could take the slots checked below.
  for (dyn_light &d : cl_dlights) d = dyn_light{};
  CL_NewDlight(12, 1, 2, 3, 200, 0.5f, 2);
  dyn_light *d = CL_AllocDlight(12);
  EXPECT_EQ(&cl_dlights[0], d);  // the light with that key, cleared
  EXPECT_EQ(0, d->radius);
  CL_NewDlight(12, 1, 2, 3, 200, 0.5f, 2);
  // The light lives for 0.5 seconds from the client time 5.
  EXPECT_FLOAT_EQ(5.5f, cl_dlights[0].die);
  EXPECT_FLOAT_EQ(0.5f, cl_dlights[0].color[0]);
  EXPECT_FLOAT_EQ(0.7f, cl_dlights[0].color[3]);
  // Key 0 does not match the light with key 12, which is still alive, so the next slot is used.
  CL_NewDlight(0, 0, 0, 0, 100, 1, 9);  // another type: no colour
  EXPECT_EQ(0, cl_dlights[1].color[0] + cl_dlights[1].color[3]);

  cl_dlights[0].decay = 300;
  host_delta = 0.5;
  CL_DecayLights();
  // 200 - 300 * 0.5 = 50. The next step would reach -100 and has to stop at 0.
  EXPECT_EQ(50, cl_dlights[0].radius);
  CL_DecayLights();
  EXPECT_EQ(0, cl_dlights[0].radius);
}

TEST_F(Entities, BrushEntitiesAndOtherPlayersAreSolid) {
  const std::string room =
      "cell 32 32\nmaterial # solid wall\nmaterial 1 model 1 door\ntexture wall bricks 5 1\n"
      "texture door checker 2 9\nlayer\n####\n####\nend\nlayer\n..1.\n....\nend\nlayer 2\n....\n....\nend\n";
  std::string name = "maps/solid.bsp";
  ASSERT_NE(nullptr, Load(name, CompileMap(room)));
  cl.model_precache[1] = Mod_LoadByName(name.c_str(), 1);
  // "*1" is the door, the brush model inside the map just loaded, so the map must be loaded first.
  cl.model_precache[2] = Mod_LoadByName("*1", 1);
  model alias{};
  alias.kind = MODEL_ALIAS;
  cl.model_precache[3] = &alias;
  cl.parsecount = 40;
  packetentities &pak = cl.frames[40 & UPDATE_MASK].entities;
  pak.count = 3;
  // The entities use models 2, 3 and 0: the door, an alias model and none. Only the door joins the
  // world in the solid list.
  pak.entities[0] = netentity{1, 0, {5, 6, 7}, {}, 2, 0, 0, 0, 0};
  pak.entities[1] = netentity{2, 0, {}, {}, 3, 0, 0, 0, 0};
  pak.entities[2] = netentity{3, 0, {}, {}, 0, 0, 0, 0, 0};
  CL_SetSolidEntities();
  ASSERT_EQ(2, pmove.numphysent);
  EXPECT_EQ(cl.model_precache[1], pmove.physents[0].model);
  EXPECT_EQ(cl.model_precache[2], pmove.physents[1].model);
  EXPECT_EQ(7, pmove.physents[1].origin[2]);

  for (predicted_player &pp : predicted_players) pp = predicted_player{};
  predicted_players[0] = {1, 0, {1, 1, 1}};
  predicted_players[1] = {1, PIF_DEAD, {2, 2, 2}};
  predicted_players[2] = {1, 0, {3, 3, 3}};
  // The argument is the slot to leave out, the player being moved. Slot 1 is dead, so just slot 0
  // is added after the world and the door.
  CL_SetSolidPlayers(2);
  ASSERT_EQ(3, pmove.numphysent);  // the living other one
  // A player has no model here and is solid as a box, whose bottom is 24 below the origin.
  EXPECT_EQ(nullptr, pmove.physents[2].model);
  EXPECT_EQ(1, pmove.physents[2].origin[0]);
  EXPECT_EQ(-24, pmove.physents[2].mins[2]);

  cl.model_precache[1] = nullptr;  // no world yet: nothing is solid
  CL_SetSolidEntities();
  EXPECT_EQ(0, pmove.numphysent);
}

}  // namespace

namespace {

// Tests what CL_EmitEntities puts into the render list from one valid frame, number 7, with
// prediction switched off so that players stay where their state puts them.
class RenderList : public bv_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    std::strcpy(player.name, "progs/player.mdl");
    std::strcpy(item.name, "progs/item.mdl");
    item.flags = 8;  // rotates
    cl.model_precache[2] = &player;
    cl.model_precache[3] = &item;
    cl.playerindex = 2;
    cl.validsequence = 1;
    cl.parsecount = 7;
    cls.netchan.incoming_sequence = 7;
    cls.netchan.outgoing_sequence = 8;
    cl.playernum = 0;
    Cvar_Assign("cl_predict_players", "0");
    Cvar_Assign("cl_predict_players2", "0");
  }
  // The precache table points at these, so they live as long as the fixture.
  model player{}, item{};
};

TEST_F(RenderList, PacketEntitiesAndOtherPlayersAreLinked) {
  packetentities &pak = cl.frames[7].entities;
  pak.count = 4;
  pak.entities[0] = netentity{4, 0, {1, 2, 3}, {10, 20, 30}, 2, 5, 3, 1, 0};  // a player's body
  pak.entities[1] = netentity{5, 0, {}, {10, 20, 30}, 3, 0, 0, 0, 0};        // rotating item
  pak.entities[2] = netentity{6, 0, {}, {}, 0, 0, 0, 0, 0};                   // no model
  pak.entities[3] = netentity{7, 0, {}, {}, 3, 0, 40, 0, 0};                  // colour map 40
  cl.time = 1.0;
  playerinfo &other = cl.frames[7].players[1];
  // Must equal cl.parsecount; the state would otherwise count as left over from an older message.
  other.messagenum = 7;
  other.modelindex = 2;
  other.origin[0] = 100;
  other.viewangles[0] = 30;
  other.viewangles[1] = 90;
  other.effects = 0x10;  // carries the flag (no flag model here: nothing more)
  // The own player's state is just as current but must not be linked, which the count of four
  // shows.
  playerinfo &own = cl.frames[7].players[0];
  own.messagenum = 7;
  own.modelindex = 2;

  CL_EmitEntities();
  ASSERT_EQ(4, cl_numvisedicts);  // the other player and three entities
  const render_entity &p = cl_visedicts[0];
  EXPECT_EQ(0, p.key);
  EXPECT_EQ(&player, p.model);
  EXPECT_EQ(&cl.players[1], p.scoreboard);
  EXPECT_EQ(cl.players[1].translations, p.colormap);
  // A third of the view pitch, turned round: -30 / 3.
  EXPECT_FLOAT_EQ(-10, p.angles[0]);
  EXPECT_EQ(100, p.origin[0]);

  const render_entity &body = cl_visedicts[1];
  EXPECT_EQ(4, body.key);
  EXPECT_EQ(&cl.players[2], body.scoreboard);  // colour map 3: slot 2
  EXPECT_EQ(5, body.frame);
  EXPECT_EQ(1, body.skinnum);
  EXPECT_NEAR(100, cl_visedicts[2].angles[1], 0.01);  // 100 x client time
  EXPECT_EQ(0, cl_visedicts[2].angles[0]);
  // Colour map 40 is beyond the player slots, so the entity gets the default colours instead of a
  // slot that does not exist.
  EXPECT_EQ(nullptr, cl_visedicts[3].scoreboard);
  EXPECT_EQ(host_colormap, cl_visedicts[3].colormap);

  // The list of the other parity keeps this frame's entities for trails.
  cls.netchan.incoming_sequence = 8;
  cl.frames[8].entities = pak;
  CL_EmitEntities();
  EXPECT_EQ(4, cl_oldnumvisedicts);
  EXPECT_NE(cl_visedicts, cl_oldvisedicts);

  cls.state = ca_signon;  // not yet active: nothing is placed
  CL_EmitEntities();
  // The call returned early and left the previous list as it was.
  EXPECT_EQ(4, cl_numvisedicts);
}

TEST_F(RenderList, ARocketLeavesATrailUnlessItJumped) {
  model rocket{};
  std::strcpy(rocket.name, "progs/missile.mdl");
  rocket.flags = 0x01;
  cl.model_precache[4] = &rocket;
  // Counts round up: 10 units give particles at 0, 3, 6 and 9, and 128 units give 43. A move of
  // 200 is taken as a jump and leaves none.
  const struct {
    float moved;
    int particles;  // one every three units from the old origin
  } cases[] = {{10, 4}, {3, 1}, {128, 43}, {200, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.moved);
    R_ResetParticles();
    // Otherwise the rocket of the previous case, which has the same number, would serve as the old
    // position for the first frame.
    cl_numvisedicts = 0;  // no rocket seen before
    for (int frame = 0; frame < 2; frame++) {
      cls.netchan.incoming_sequence = 7 + frame;
      packetentities &pak = cl.frames[7 + frame].entities;
      pak.count = 1;
      // The rocket stands at x 0 in the first frame and at the tested distance in the second, the
      // only one that can leave a trail.
      pak.entities[0] = netentity{9, 0, {frame * c.moved, 0, 50}, {}, 4, 0, 0, 0, 0};
      CL_EmitEntities();
    }
    int n = 0;
    for (particle *p = R_ActiveParticles(); p; p = p->next, n++) {
      EXPECT_EQ(PARTICLE_FIRE, p->kind);
      EXPECT_NEAR(50, p->origin[2], 3);
    }
    EXPECT_EQ(c.particles, n);
  }
}

TEST_F(RenderList, OtherPlayersArePredictedAheadOfTheirState) {
  cl.model_precache[1] = Load("maps/ahead.bsp", CompileMap("cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\n"
                                                             "layer\n########\n########\nend\nlayer 3\n........\n........\nend\n"));
  ASSERT_NE(nullptr, cl.model_precache[1]);
  CL_SetSolidEntities();
  Cvar_Assign("cl_predict_players", "1");
  host_realclock = 10;
  cl.latency = 0;
  playerinfo &other = cl.frames[7].players[3];
  other.messagenum = 7;
  other.modelindex = 2;
  // Slightly below 9.9 on purpose: 0.1001 * 500 = 50.05 is cut to 50, while 9.9 itself could come
  // out just under 50 and give 49.
  other.state_time = 9.8999;  // the player time is realtime at most: 0.1 s ahead
  other.origin[0] = 64;
  other.origin[1] = 32;
  other.origin[2] = 70;
  other.velocity[0] = 100;
  CL_SetUpPlayerPrediction(1);
  EXPECT_EQ(1, predicted_players[3].active);
  EXPECT_EQ(50, other.command.msec);  // 0.1 s x 500
  // 50 milliseconds at 100 units per second move the player 5 units, to 69.
  EXPECT_NEAR(64 + 100 * 0.05, predicted_players[3].origin[0], 0.01);
  // With 0 the players are placed where their last state has them, without the move ahead.
  CL_SetUpPlayerPrediction(0);
  EXPECT_EQ(64, predicted_players[3].origin[0]);
  EXPECT_EQ(0, predicted_players[5].active);
}

}  // namespace
