/*
 * Checks the wire format in both directions: records are written to a scratch buffer, compared
 * with bytes worked out by hand or read back, and the result is compared with the original. Write
 * collects what a writer produced, and Received makes those bytes the current network message for
 * as long as it lives. The readers share one global read position, so a test creates a Received,
 * takes the message byte, and then calls the matching reader. Most tests run under the standard
 * protocol 15 and the extended protocol 666, because wide numbers fit only the second. Further
 * tests cover refused values and records cut short.
 */
#include "client/protocol.h"

#include "core/common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Runs a writer into a scratch buffer and returns what it wrote.
bytes Write(const std::function<void(sizebuf *)> &writer) {
  // The buffer is reused by every call. The result is a copy, so it stays valid after the next
  // Write.
  static uint8_t storage[65536];
  sizebuf buf{0, 0, storage, sizeof storage, 0};
  writer(&buf);
  return {buf.bytes, buf.bytes + buf.used};
}

// Points net_message at exactly these bytes, so that any read past them
// is an out-of-bounds access for the address sanitizer.
// The engine's own buffer is given back afterwards.
struct Received {
  // Owns the bytes that net_message points into, so the object has to live until reading is
  // finished.
  bytes data;
  // Member initialisers run before the constructor body, so this saves the engine's buffer before
  // it is replaced. Nested objects are destroyed in reverse order and so put the buffers back
  // correctly.
  sizebuf engine_buffer = net_message;
  explicit Received(bytes b) : data(std::move(b)) {
    net_message = {0, 0, data.data(), static_cast<int32_t>(data.size()),
                   static_cast<int32_t>(data.size())};
    // Starts reading at the first byte; the position would otherwise be left over from the
    // previous message.
    MSG_BeginGet();
  }
  ~Received() { net_message = engine_buffer; }
};

// Low byte first: 300 is 1 * 256 + 44 and becomes 44, 1.
bytes Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

bytes Cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

entity_state State(int model, int frame = 0) {
  entity_state s{};
  s.modelindex = model;
  s.frame = frame;
  return s;
}

// Reads an entity update from b (first byte included) and applies it.
entity_state ReadUpdate(const bytes &b, int protocol, const entity_state &baseline,
                        entity_update *update = nullptr) {
  Received r(b);
  entity_update u{};
  // The first byte is taken by the caller, as in the message loop, and handed on because it
  // already holds the lowest flags.
  int first = MSG_GetByte();
  EXPECT_EQ(PROTO_OK, Proto_ReadEntityUpdate(first, protocol, &u));
  // The reader must use up the message exactly, or the next message would begin in the wrong
  // place.
  EXPECT_EQ(static_cast<int>(b.size()), msg_getpos);
  entity_state out;
  Proto_ApplyEntityUpdate(u, baseline, &out);
  if (update) *update = u;
  return out;
}

TEST(Protocol, WideEntityAndModelUnderExtendedProtocol) {
  entity_state baseline{};
  entity_state s = State(300);
  int32_t flags = Proto_EntityUpdateFlags(PROTOCOL_EXTENDED, 256, baseline, s, false, false);
  bytes b = Write([&](sizebuf *buf) {
    Proto_WriteEntityUpdate(buf, PROTOCOL_EXTENDED, 256, flags, s, 0);
  });
  // Three flag bytes, then entity 256 as 0, 1, then model 300 split in two: the low byte 44 in the
  // usual place and the high byte 1 at the end. The top bit of the second byte announces the
  // third.
  EXPECT_EQ((bytes{0x81, 0x40 | 0x04 | 0x80, 0x04, 0x00, 0x01, 44, 1}), b);
  entity_update u;
  entity_state got = ReadUpdate(b, PROTOCOL_EXTENDED, baseline, &u);
  EXPECT_EQ(256, u.entnum);
  EXPECT_EQ(300, got.modelindex);
  // The standard protocol cannot carry the model: the entity is left out.
  EXPECT_EQ(0, Proto_EntityUpdateFlags(PROTOCOL_STANDARD, 256, baseline, s, false, false));
}

// A state equal to its baseline needs no fields, so the update shrinks to the flag byte and the
// entity number. The reader then has to restore every field from the baseline, which the
// comparison of the whole structure checks.
TEST(Protocol, AbsentFieldsTakeTheBaseline) {
  entity_state baseline = State(7, 3);
  baseline.origin[0] = 64;
  baseline.angles[1] = 90;
  baseline.colormap = 2;
  baseline.skin = 1;
  baseline.effects = 8;
  baseline.alpha = 100;
  for (int protocol : {PROTOCOL_STANDARD, PROTOCOL_EXTENDED}) {
    int32_t flags = Proto_EntityUpdateFlags(protocol, 5, baseline, baseline, false, false);
    EXPECT_EQ(UF_UPDATE, flags);
    bytes b = Write([&](sizebuf *buf) {
      Proto_WriteEntityUpdate(buf, protocol, 5, flags, baseline, 0);
    });
    EXPECT_EQ((bytes{0x80, 5}), b);
    entity_state got = ReadUpdate(b, protocol, baseline);
    EXPECT_EQ(0, std::memcmp(&baseline, &got, sizeof got));
  }
}

// Origins here are multiples of 1/8 and angles multiples of 360/256, the steps used on the wire,
// so nothing is lost to rounding. The rows mix narrow and wide entity numbers, models and frames
// with the step and lerp options.
TEST(Protocol, EntityUpdatesRoundTrip) {
  struct {
    int protocol;
    int entnum;
    entity_state state;
    bool step, lerp;
  } cases[] = {
      {PROTOCOL_STANDARD, 1, {{8, -16, 24.5f}, {45, 90, 180}, 12, 200, 1, 2, 64, 0}, false, false},
      {PROTOCOL_STANDARD, 300, {{0, 0, 1}, {0, 0, 0}, 0, 0, 0, 0, 0, 0}, true, false},
      {PROTOCOL_EXTENDED, 40, {{1, 2, 3}, {11.25f, 22.5f, 33.75f}, 1000, 700, 3, 4, 1, 128}, false, true},
      {PROTOCOL_EXTENDED, 9000, {{-4096, 4095, 0}, {0, 0, 0}, 255, 256, 0, 0, 0, 1}, true, true},
  };
  entity_state baseline{};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entnum);
    int32_t flags =
        Proto_EntityUpdateFlags(c.protocol, c.entnum, baseline, c.state, c.step, c.lerp);
    // Zero would mean that the entity cannot be sent under this protocol, which leaves nothing to
    // read back.
    ASSERT_NE(0, flags);
    EXPECT_EQ(c.step, (flags & UF_STEP) != 0);
    bytes b = Write([&](sizebuf *buf) {
      Proto_WriteEntityUpdate(buf, c.protocol, c.entnum, flags, c.state, 77);
    });
    entity_update u;
    entity_state got = ReadUpdate(b, c.protocol, baseline, &u);
    EXPECT_EQ(c.entnum, u.entnum);
    EXPECT_EQ(flags, u.flags);
    // The 77 handed to the writer goes out only when the lerp option set its flag; otherwise it
    // reads as 0.
    EXPECT_EQ(c.lerp ? 77 : 0, u.lerpend);
    EXPECT_EQ(c.state.modelindex, got.modelindex);
    EXPECT_EQ(c.state.frame, got.frame);
    EXPECT_EQ(c.state.colormap, got.colormap);
    EXPECT_EQ(c.state.skin, got.skin);
    EXPECT_EQ(c.state.effects, got.effects);
    // The standard protocol has no place for alpha, so it comes back as 0.
    EXPECT_EQ(c.protocol == PROTOCOL_EXTENDED ? c.state.alpha : 0, got.alpha);
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(c.state.origin[i], got.origin[i]);
      // An angle may return a full turn away, such as 180 as -180. The remainder treats the two as
      // equal.
      EXPECT_NEAR(0, std::remainder(got.angles[i] - c.state.angles[i], 360.0f), 1e-3);
    }
  }
}

TEST(Protocol, HighByteWithoutLowByteKeepsTheBaselineLowByte) {
  // Low and high bytes differ in both numbers, so the result shows which half came from where.
  entity_state baseline = State(0x105, 0x203);
  bytes b = {0x81, 0x80, 0x02 | 0x04, 9, 0x03, 0x04};  // FRAMEHI 3, MODELHI 4
  entity_state got = ReadUpdate(b, PROTOCOL_EXTENDED, baseline);
  // The high byte 4 replaces the 1 of 0x105 and the low byte 0x05 stays. The frame goes from 0x203
  // to 0x303 in the same way.
  EXPECT_EQ(0x405, got.modelindex);
  EXPECT_EQ(0x303, got.frame);
}

// Under the standard protocol the flag that otherwise announces a third flag byte is followed by
// floats instead: a marker, then the alpha. Marker 2 means one more float comes after them.
TEST(Protocol, VelmoraAlphaFormUnderStandardProtocol) {
  auto Float = [](float f) {
    uint8_t p[4];
    std::memcpy(p, &f, 4);
    return bytes(p, p + 4);
  };
  struct {
    float marker;
    bool third;
  } cases[] = {{1.0f, false}, {2.0f, true}};
  for (const auto &c : cases) {
    bytes b = Cat({{0x81, 0x80, 12}, Float(c.marker), Float(0.5f)});
    // The reader has to consume this float too, or the position check in ReadUpdate fails.
    if (c.third) b = Cat({b, Float(3.0f)});
    entity_update u;
    entity_state got = ReadUpdate(b, PROTOCOL_STANDARD, entity_state{}, &u);
    EXPECT_EQ(1, u.velmora);
    EXPECT_EQ(12, u.entnum);
    // 0.5 * 254 + 1 = 128.
    EXPECT_EQ(128, got.alpha);
  }
}

// Byte 0 means no alpha was given and reads as opaque, so real values use 1 to 255, as 1 + alpha *
// 254. Results outside that range are clamped: 2.0 gives 255 and -1 gives 1. NaN and infinity fall
// back to 0.
TEST(Protocol, AlphaBytes) {
  struct {
    float alpha;
    int byte;
  } cases[] = {{0, 0},   {1.0f, 255}, {0.5f, 128}, {2.0f, 255},
               {-1, 1},  {NAN, 0},    {INFINITY, 0}, {0.001f, 1}};
  for (const auto &c : cases) EXPECT_EQ(c.byte, Proto_AlphaToByte(c.alpha)) << c.alpha;
  EXPECT_FLOAT_EQ(1.0f, Proto_AlphaFromByte(0));
  EXPECT_FLOAT_EQ(0.0f, Proto_AlphaFromByte(1));  // invisible
  EXPECT_FLOAT_EQ(1.0f, Proto_AlphaFromByte(255));
}

TEST(Protocol, BaselineAndStaticForms) {
  entity_state plain = State(5, 2);
  plain.colormap = 1;
  plain.skin = 3;
  plain.origin[0] = 1;
  plain.angles[1] = 90;
  // Model, frame, colormap and skin, then a position and an angle for each axis. Position 1
  // travels as 1 * 8 = 8 and 90 degrees as 90 * 256 / 360 = 64.
  bytes body1 = Cat({{5, 2, 1, 3}, Le16(8), {0}, Le16(0), {64}, Le16(0), {0}});
  entity_state wide = plain;
  wide.modelindex = 300;
  wide.alpha = 128;
  // The wide form starts with its own flag byte, sends the model as a short and ends with the
  // alpha byte.
  bytes body2 = Cat({{BF_WIDEMODEL | BF_ALPHA}, Le16(300), {2, 1, 3}, Le16(8), {0}, Le16(0),
                     {64}, Le16(0), {0}, {128}});
  bytes body15 = Cat({{0, 2, 1, 3}, Le16(8), {0}, Le16(0), {64}, Le16(0), {0}});
  struct {
    int protocol;
    entity_state state;
    bytes baseline, statik;
  } cases[] = {
      {PROTOCOL_STANDARD, plain, Cat({{svc_spawnbaseline}, Le16(7), body1}),
       Cat({{svc_spawnstatic}, body1})},
      {PROTOCOL_EXTENDED, plain, Cat({{svc_spawnbaseline}, Le16(7), body1}),
       Cat({{svc_spawnstatic}, body1})},
      {PROTOCOL_EXTENDED, wide, Cat({{svc_spawnbaseline2}, Le16(7), body2}),
       Cat({{svc_spawnstatic2}, body2})},
      // Protocol 15 sends the baseline's wide model as 0 and leaves the
      // static entity out.
      {PROTOCOL_STANDARD, wide, Cat({{svc_spawnbaseline}, Le16(7), body15}), {}},
  };
  for (const auto &c : cases) {
    bytes b = Write([&](sizebuf *buf) { Proto_WriteBaseline(buf, c.protocol, 7, c.state); });
    EXPECT_EQ(c.baseline, b);
    Received r(b);
    // The message number alone tells the reader which form follows; the protocol is not passed to
    // it.
    int form = MSG_GetByte() == svc_spawnbaseline2 ? 2 : 1;
    int entnum;
    entity_state got;
    ASSERT_EQ(PROTO_OK, Proto_ReadBaseline(form, &entnum, &got));
    EXPECT_EQ(7, entnum);
    // An empty static form marks the row that protocol 15 cannot carry. Its baseline is still sent
    // so that the entity number is known, but model and alpha read back as 0.
    EXPECT_EQ(c.statik.empty() ? 0 : c.state.modelindex, got.modelindex);
    EXPECT_EQ(c.statik.empty() ? 0 : c.state.alpha, got.alpha);

    int sent = 0;
    // The return value tells the caller whether anything was written, and it has to agree with the
    // bytes.
    b = Write([&](sizebuf *buf) { sent = Proto_WriteStatic(buf, c.protocol, c.state); });
    EXPECT_EQ(c.statik, b);
    EXPECT_EQ(!c.statik.empty(), sent != 0);
  }
  entity_state invisible = plain;
  // Alpha 1 is fully invisible, so such a static entity is not worth sending and the writer leaves
  // it out even under the extended protocol.
  invisible.alpha = 1;
  EXPECT_TRUE(Write([&](sizebuf *buf) {
                EXPECT_EQ(0, Proto_WriteStatic(buf, PROTOCOL_EXTENDED, invisible));
              }).empty());
}

TEST(Protocol, ClientDataRoundTrip) {
  clientdata_record none{};
  // 22 is the height the reader assumes when none is sent, so it costs no byte here.
  none.viewheight = 22;
  bytes b = Write([&](sizebuf *buf) { Proto_WriteClientData(buf, PROTOCOL_STANDARD, none); });
  // Items and weapon are flagged even when they are zero. The 13 zero bytes are items (4), weapon
  // (1), health (2), and six single bytes for ammo, the four ammo kinds and the active weapon.
  EXPECT_EQ(Cat({{svc_clientdata}, Le16(CD_ITEMS | CD_WEAPON), bytes(4 + 1 + 2 + 6, 0)}), b);
  {
    Received r(b);
    MSG_GetByte();
    clientdata_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadClientData(&got));
    EXPECT_EQ(22, got.viewheight);
    EXPECT_EQ(0, got.weapon);
    EXPECT_EQ(0, got.armor);
  }

  clientdata_record d{};
  d.viewheight = 30;
  d.idealpitch = -10;
  d.punchangle[0] = -2;
  d.velocity[0] = 100;
  d.velocity[2] = -320;
  d.items = 0x12345678;
  d.onground = 1;
  // Several values are above 255 on purpose, so that the two protocols give different results.
  d.weaponframe = 300;
  d.armor = 400;
  d.weapon = 260;
  d.health = -5;
  d.ammo = 20;
  d.shells = 300;
  d.nails = 1;
  d.rockets = 2;
  d.cells = 999;
  d.activeweapon = 4;
  d.weaponalpha = 50;
  for (int protocol : {PROTOCOL_STANDARD, PROTOCOL_EXTENDED}) {
    SCOPED_TRACE(protocol);
    bool ext = protocol == PROTOCOL_EXTENDED;
    b = Write([&](sizebuf *buf) { Proto_WriteClientData(buf, protocol, d); });
    Received r(b);
    MSG_GetByte();
    clientdata_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadClientData(&got));
    EXPECT_EQ(static_cast<int>(b.size()), msg_getpos);
    EXPECT_EQ(30, got.viewheight);
    EXPECT_EQ(-10, got.idealpitch);
    EXPECT_EQ(-2, got.punchangle[0]);
    EXPECT_EQ(96, got.velocity[0]);  // 100 / 16 travels as 6
    EXPECT_EQ(0, got.velocity[1]);
    // -320 is a multiple of 16, so unlike 100 it survives unchanged.
    EXPECT_EQ(-320, got.velocity[2]);
    EXPECT_EQ(0x12345678, got.items);
    EXPECT_EQ(1, got.onground);
    EXPECT_EQ(0, got.inwater);
    EXPECT_EQ(-5, got.health);
    EXPECT_EQ(20, got.ammo);
    // The standard protocol keeps only the low byte: 300 becomes 44 and 999 becomes 231. The
    // extended one sends the high byte as well.
    EXPECT_EQ(ext ? 300 : 300 & 0xFF, got.shells);
    EXPECT_EQ(ext ? 999 : 999 & 0xFF, got.cells);
    EXPECT_EQ(ext ? 400 : 400 & 0xFF, got.armor);
    EXPECT_EQ(ext ? 260 : 260 & 0xFF, got.weapon);
    EXPECT_EQ(ext ? 300 : 300 & 0xFF, got.weaponframe);
    EXPECT_EQ(ext ? 50 : 0, got.weaponalpha);
    EXPECT_EQ(4, got.activeweapon);
  }
}

// Entity and channel share 16 bits as entity * 8 + channel, so 5000 fits as 40003 while 9000 would
// need 72000. What does not fit the standard form needs the extended protocol or is not sent at
// all.
TEST(Protocol, SoundForms) {
  sound_record narrow{};
  narrow.volume = 255;
  narrow.attenuation = 1.0f;
  narrow.entity = 5000;
  narrow.channel = 3;
  narrow.sound = 9;
  narrow.origin[2] = 2;
  bytes b = Write([&](sizebuf *buf) { Proto_WriteSound(buf, PROTOCOL_STANDARD, narrow); });
  // The flag byte is 0 because volume 255 and attenuation 1.0 are the defaults and are left out.
  // The height 2 travels as 2 * 8 = 16.
  EXPECT_EQ(Cat({{svc_sound, 0}, Le16(5000 * 8 + 3), {9}, Le16(0), Le16(0), Le16(16)}), b);

  sound_record wide = narrow;
  wide.entity = 9000;
  wide.volume = 100;
  wide.attenuation = 0.5f;
  sound_record widesound = narrow;
  widesound.sound = 300;
  struct {
    int protocol;
    sound_record s;
    int sent;
    int flags;
  } cases[] = {
      {PROTOCOL_STANDARD, narrow, 1, 0},
      {PROTOCOL_EXTENDED, wide, 1, SF_WIDEENTITY | SF_VOLUME | SF_ATTENUATION},
      {PROTOCOL_STANDARD, wide, 0, 0},
      {PROTOCOL_EXTENDED, widesound, 1, SF_WIDESOUND},
      {PROTOCOL_STANDARD, widesound, 0, 0},
  };
  for (const auto &c : cases) {
    // Starts at a value the writer is not expected to return, so a result that was not stored
    // would be noticed.
    int sent = -1;
    b = Write([&](sizebuf *buf) { sent = Proto_WriteSound(buf, c.protocol, c.s); });
    EXPECT_EQ(c.sent, sent);
    if (!c.sent) {
      // A refused sound must leave the buffer untouched; half a record would spoil everything
      // after it.
      EXPECT_TRUE(b.empty());
      continue;
    }
    Received r(b);
    MSG_GetByte();
    sound_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadSound(&got));
    EXPECT_EQ(c.flags, got.flags);
    EXPECT_EQ(c.s.entity, got.entity);
    EXPECT_EQ(c.s.channel, got.channel);
    EXPECT_EQ(c.s.sound, got.sound);
    EXPECT_EQ(c.s.volume, got.volume);
    EXPECT_FLOAT_EQ(c.s.attenuation, got.attenuation);
    EXPECT_FLOAT_EQ(2, got.origin[2]);
  }

  b = Write([](sizebuf *buf) { Proto_WriteStopSound(buf, 8191, 7); });
  Received r(b);
  MSG_GetByte();
  int entity, channel;
  ASSERT_EQ(PROTO_OK, Proto_ReadStopSound(&entity, &channel));
  // 8191 * 8 + 7 = 65535, the largest pair that fits, so both fields are tested at their limit.
  EXPECT_EQ(8191, entity);
  EXPECT_EQ(7, channel);
}

TEST(Protocol, StaticSoundParticleTempEntityAndMove) {
  staticsound_record ss{{1, 2, 3}, 300, 200, 2.0f};
  EXPECT_TRUE(Write([&](sizebuf *buf) {
                // Sound 300 does not fit the standard form's single byte, so the writer returns 0
                // and adds nothing.
                EXPECT_EQ(0, Proto_WriteStaticSound(buf, PROTOCOL_STANDARD, ss));
              }).empty());
  bytes b = Write([&](sizebuf *buf) { Proto_WriteStaticSound(buf, PROTOCOL_EXTENDED, ss); });
  {
    Received r(b);
    ASSERT_EQ(svc_spawnstaticsound2, MSG_GetByte());
    staticsound_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadStaticSound(2, &got));
    EXPECT_EQ(300, got.sound);
    EXPECT_EQ(200, got.volume);
    EXPECT_FLOAT_EQ(2.0f, got.attenuation);
  }

  particle_record p{{1, 2, 3}, {1, -100, 0.5f}, 1024, 73};
  b = Write([&](sizebuf *buf) { Proto_WriteParticle(buf, p); });
  // Directions are multiplied by 16 and held to a signed byte: 1 gives 16, 0.5 gives 8, and -100
  // would be -1600 and becomes -128, sent as 0x80. The count 1024 travels as 255, which the reader
  // turns back into 1024.
  EXPECT_EQ(Cat({{svc_particle}, Le16(8), Le16(16), Le16(24), {16, 0x80, 8, 255, 73}}), b);
  {
    Received r(b);
    MSG_GetByte();
    particle_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadParticle(&got));
    EXPECT_EQ(1024, got.count);
    EXPECT_FLOAT_EQ(-8, got.direction[1]);  // clamped to char -128
  }

  struct {
    tempentity_record te;
    // Message number, kind and three shorts make 8 bytes. The bolt adds an entity number and a
    // second point (8 more), TE_EXPLOSION2 two single bytes, and TE_EXPLOSION3 three shorts.
    size_t size;
  } tents[] = {
      {{TE_EXPLOSION, 0, {1, 2, 3}, {}, 0, 0}, 8},
      {{TE_BOLT2, 600, {1, 2, 3}, {4, 5, 6}, 0, 0}, 16},
      {{TE_EXPLOSION2, 0, {1, 2, 3}, {}, 20, 8}, 10},
      {{TE_EXPLOSION3, 0, {1, 2, 3}, {7, 8, 9}, 0, 0}, 14},
      {{TE_KIND17, 0, {1, 2, 3}, {}, 0, 0}, 8},
  };
  for (const auto &t : tents) {
    b = Write([&](sizebuf *buf) { Proto_WriteTempEntity(buf, t.te); });
    EXPECT_EQ(t.size, b.size());
    Received r(b);
    MSG_GetByte();
    tempentity_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadTempEntity(&got));
    // Comparing the whole record also shows that fields a kind does not carry come back as zero.
    EXPECT_EQ(0, std::memcmp(&t.te, &got, sizeof got)) << t.te.kind;
  }
  for (int kind : {14, 15, 18, 255}) {
    // Six zero bytes follow the kind, enough for a position, so the failure can only come from the
    // kind itself.
    Received r(bytes{static_cast<uint8_t>(kind), 0, 0, 0, 0, 0, 0});
    tempentity_record got;
    EXPECT_EQ(PROTO_BADVALUE, Proto_ReadTempEntity(&got));
    // The kind is kept despite the failure, so the caller can name it in its error message.
    EXPECT_EQ(kind, got.kind);
  }

  // The angles are multiples of 360/256, so they survive the standard protocol's single bytes
  // exactly.
  move_record m{12.5f, {-45, 90, 5.625f}, 400, -200, 0, 3, 9};
  struct {
    int protocol;
    // Message number 1, time 4, three angles, three speeds as shorts 6, buttons and impulse 2.
    // With one byte per angle that makes 16, with two bytes 19.
    size_t size;
  } moves[] = {{PROTOCOL_STANDARD, 16}, {PROTOCOL_EXTENDED, 19}};
  for (const auto &c : moves) {
    b = Write([&](sizebuf *buf) { Proto_WriteMove(buf, c.protocol, m); });
    EXPECT_EQ(c.size, b.size());
    Received r(b);
    ASSERT_EQ(clc_movement, MSG_GetByte());
    move_record got;
    ASSERT_EQ(PROTO_OK, Proto_ReadMove(c.protocol, &got));
    EXPECT_EQ(0, std::memcmp(&m, &got, sizeof got)) << c.protocol;
  }
}

// The name tables that a server info record points to. They are large, so the tests keep them
// static rather than on the stack.
struct ServerInfoTables {
  char models[PROTO_MAX_MODELS][PROTO_NAME_SIZE];
  char sounds[PROTO_MAX_SOUNDS][PROTO_NAME_SIZE];
};

TEST(Protocol, ServerInfoLists) {
  static ServerInfoTables in, out;
  // Names start at index 1, so nummodels is also the index of the last name.
  for (int i = 1; i < 300; i++) snprintf(in.models[i], PROTO_NAME_SIZE, "progs/m%d.mdl", i);
  Str_Assign(in.sounds[1], "misc/null.wav");
  serverinfo_record info{};
  info.maxclients = 4;
  info.gametype = 1;
  Str_Assign(info.title, "The Hall");
  info.models = in.models;
  info.nummodels = 299;
  info.sounds = in.sounds;
  info.numsounds = 1;
  struct {
    int protocol;
    // The standard protocol numbers models with one byte, so the list stops at 255 of the 299
    // names. The extended one sends them all.
    int models;
  } cases[] = {{PROTOCOL_STANDARD, 255}, {PROTOCOL_EXTENDED, 299}};
  for (const auto &c : cases) {
    info.protocol = c.protocol;
    bytes b = Write([&](sizebuf *buf) { Proto_WriteServerInfo(buf, info); });
    Received r(b);
    ASSERT_EQ(svc_serverinfo, MSG_GetByte());
    serverinfo_record got{};
    got.models = out.models;
    got.sounds = out.sounds;
    const char *bad;
    ASSERT_EQ(PROTO_OK, Proto_ReadServerInfo(&got, &bad));
    EXPECT_EQ(c.protocol, got.protocol);
    EXPECT_EQ(4, got.maxclients);
    EXPECT_EQ(1, got.gametype);
    EXPECT_STREQ("The Hall", got.title);
    EXPECT_EQ(c.models, got.nummodels);
    // The last name has to match at its own index, which would fail if the list had slipped by
    // one.
    EXPECT_STREQ(in.models[c.models], out.models[c.models]);
    EXPECT_EQ(1, got.numsounds);
    EXPECT_STREQ("misc/null.wav", out.sounds[1]);
  }
}

TEST(Protocol, ServerInfoRejections) {
  static ServerInfoTables out;
  auto Header = [](int protocol, int maxclients) {
    // The protocol is a long, written here as two shorts, followed by the player limit, a zero
    // game type and the title "T".
    return Cat({Le16(protocol), Le16(0), {static_cast<uint8_t>(maxclients), 0, 'T', 0}});
  };
  // One character more than a name slot of 64 bytes can hold along with its terminating zero.
  std::string longname(64, 'a');
  bytes tooMany = Header(15, 1);
  // One name more than the 255 that indexes 1 to 255 can take.
  for (int i = 0; i < 256; i++) tooMany.insert(tooMany.end(), {'m', 0});
  struct {
    bytes message;
    const char *reason;
  } cases[] = {
      {Header(14, 1), "Server returned version 14, not 15 or 666"},
      {Header(15, 0), "Bad maxclients (0) from server"},
      {Header(15, 17), "Bad maxclients (17) from server"},
      {Cat({Header(666, 2), bytes(longname.begin(), longname.end()), {0, 0, 0}}),
       "Server sent a model name longer than 63 characters"},
      {Cat({tooMany, {0, 0}}), "Server sent too many model precaches"},
  };
  for (const auto &c : cases) {
    Received r(c.message);
    serverinfo_record got{};
    got.models = out.models;
    got.sounds = out.sounds;
    const char *bad = nullptr;
    EXPECT_EQ(PROTO_BADVALUE, Proto_ReadServerInfo(&got, &bad));
    EXPECT_STREQ(c.reason, bad);
  }
}

// Every record cut anywhere inside is reported short and leaves the
// caller's record as it was.
TEST(Protocol, TruncatedRecordsAreDetectedBeforeUse) {
  // Model and frame above 255, together with the other values set below, bring in the optional
  // fields, so the cuts fall inside those too.
  entity_state s = State(300, 260);
  s.origin[1] = 5;
  s.alpha = 9;
  clientdata_record d{};
  d.viewheight = 10;
  d.shells = 300;
  d.weaponalpha = 3;
  sound_record snd{SF_VOLUME, 10, 2, 9000, 1, 300, {1, 2, 3}};
  struct {
    const char *name;
    std::function<void(sizebuf *)> write;
    std::function<proto_status(uint8_t *sentinel)> read;
    size_t record_size;
  } cases[] = {
      {"entity update",
       [&](sizebuf *b) {
         Proto_WriteEntityUpdate(
             b, PROTOCOL_EXTENDED, 400,
             Proto_EntityUpdateFlags(PROTOCOL_EXTENDED, 400, entity_state{}, s, true, true), s, 1);
       },
       [](uint8_t *p) {
         int first = MSG_GetByte();
         return Proto_ReadEntityUpdate(first, PROTOCOL_EXTENDED,
                                       reinterpret_cast<entity_update *>(p));
       },
       sizeof(entity_update)},
      {"baseline", [&](sizebuf *b) { Proto_WriteBaseline(b, PROTOCOL_EXTENDED, 3, s); },
       [](uint8_t *p) {
         MSG_GetByte();
         // Receives the entity number apart from the record, so it plays no part in the check for
         // untouched bytes.
         static int entnum;
         return Proto_ReadBaseline(2, &entnum, reinterpret_cast<entity_state *>(p));
       },
       sizeof(entity_state)},
      {"static", [&](sizebuf *b) { Proto_WriteStatic(b, PROTOCOL_STANDARD, State(3)); },
       [](uint8_t *p) {
         MSG_GetByte();
         return Proto_ReadEntityRecord(1, reinterpret_cast<entity_state *>(p));
       },
       sizeof(entity_state)},
      {"client data", [&](sizebuf *b) { Proto_WriteClientData(b, PROTOCOL_EXTENDED, d); },
       [](uint8_t *p) {
         MSG_GetByte();
         return Proto_ReadClientData(reinterpret_cast<clientdata_record *>(p));
       },
       sizeof(clientdata_record)},
      {"sound", [&](sizebuf *b) { Proto_WriteSound(b, PROTOCOL_EXTENDED, snd); },
       [](uint8_t *p) {
         MSG_GetByte();
         return Proto_ReadSound(reinterpret_cast<sound_record *>(p));
       },
       sizeof(sound_record)},
      {"move",
       [&](sizebuf *b) { Proto_WriteMove(b, PROTOCOL_EXTENDED, move_record{1, {2, 3, 4}, 5, 6, 7, 1, 2}); },
       [](uint8_t *p) {
         MSG_GetByte();
         return Proto_ReadMove(PROTOCOL_EXTENDED, reinterpret_cast<move_record *>(p));
       },
       sizeof(move_record)},
  };
  for (const auto &c : cases) {
    bytes full = Write(c.write);
    // Starts at 1 because each reader first takes the message byte, which therefore has to be
    // there.
    for (size_t cut = 1; cut < full.size(); cut++) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      Received r(bytes(full.begin(), full.begin() + cut));
      // The record is filled with a pattern, so a single field written before the end of the data
      // was noticed would show.
      std::vector<uint8_t> record(c.record_size, 0xA5);
      EXPECT_EQ(PROTO_SHORT, c.read(record.data()));
      EXPECT_EQ(std::vector<uint8_t>(c.record_size, 0xA5), record);
    }
    // The uncut message must succeed, which proves that the failures above came from the cut and
    // not from the record.
    Received r(full);
    std::vector<uint8_t> record(c.record_size, 0xA5);
    EXPECT_EQ(PROTO_OK, c.read(record.data())) << c.name;
    EXPECT_EQ(0, msg_getbad);
  }
}

// Having a name and being valid are separate: 0 and 21 have names but are not accepted, while 38
// has an empty one. Numbers past the end of the table also give an empty string rather than null.
TEST(Protocol, MessageNames) {
  EXPECT_STREQ("svc_bad", Proto_SvcName(0));
  EXPECT_STREQ("OBSOLETE svc_spawnbinary", Proto_SvcName(21));
  EXPECT_STREQ("svc_spawnstaticsound2", Proto_SvcName(44));
  EXPECT_STREQ("", Proto_SvcName(38));
  EXPECT_STREQ("", Proto_SvcName(50));
  EXPECT_STREQ("", Proto_SvcName(51));
  // Stops at 127 because a byte with the top bit set is an entity update and not a message number.
  for (int n = 0; n < 128; n++) {
    bool valid = n >= 1 && n <= 44 && n != 21 && n != 38 && n != 39;
    EXPECT_EQ(valid, Proto_SvcValid(n) != 0) << n;
  }
}

}  // namespace
