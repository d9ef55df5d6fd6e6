// Server message parsing: bad messages drop the connection and write
// nothing; good ones land in the client state.
#include <cstring>
#include <functional>

#include "client/client.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/host.h"

namespace {

// One message that must be refused: the protocol it is read under, a function that writes it, and
// the error text expected when the connection drops.
struct bad_case {
  const char *what;
  int protocol;
  std::function<void(TestMessage &)> build;
  const char *error;
};

// An entity update under protocol 666 with the given flags, then fields.
void Update(TestMessage &m, int32_t flags, int entity) {
  // This bit marks the byte as an entity update rather than a message number.
  flags |= UF_UPDATE;
  if (flags & 0xFF00) flags |= UF_MORE;
  // The flag that announces the third byte sits in the second, so the second byte has to be sent
  // as well. UF_MODELHI, for example, lies in the third byte and makes all three go out.
  if (flags & 0xFF0000) flags |= UF_EXT1 | UF_MORE;
  m.Byte(flags & 0xFF);
  if (flags & UF_MORE) m.Byte((flags >> 8) & 0xFF);
  if (flags & UF_EXT1) m.Byte((flags >> 16) & 0xFF);
  // The entity number follows the flag bytes, as a short when the wide flag is set and otherwise
  // as one byte, which holds numbers up to 255.
  if (flags & UF_WIDEENTITY) {
    m.Short(entity);
  } else {
    m.Byte(entity);
  }
}

// Every row is parsed on a fresh client, and afterwards the values planted beforehand must still
// be there. The rows cover fields cut short, indexes past their tables and message numbers that
// are not in use.
TEST_F(ClientTest, BadMessagesDropTheConnectionAndWriteNothing) {
  // Shorts are signed when read, so 40000 arrives as 40000 - 65536 = -25536. Entity 2048 is the
  // first number past the limit, and the fixture starts at signon 4 with four player slots, which
  // is why signon 2 and slot 4 are refused.
  const bad_case cases[] = {
      {"stat value cut", 15, [](TestMessage &m) { m.Byte(svc_updatestat).Byte(3).Short(7); },
       "CL_ParseServerMessage: Bad server message"},
      {"stat index", 15, [](TestMessage &m) { m.Byte(svc_updatestat).Byte(40).Long(1); },
       "svc_updatestat: 40 is invalid"},
      {"light style cut", 15, [](TestMessage &m) { m.Byte(svc_lightstyle).Byte(5); },
       "CL_ParseServerMessage: Bad server message"},
      {"light style index", 15, [](TestMessage &m) { m.Byte(svc_lightstyle).Byte(70).String("a"); },
       "svc_lightstyle > MAX_LIGHTSTYLES"},
      {"name slot", 15, [](TestMessage &m) { m.Byte(svc_updatename).Byte(4).String("x"); },
       "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
      {"name cut", 15, [](TestMessage &m) { m.Byte(svc_updatename); },
       "CL_ParseServerMessage: Bad server message"},
      {"frags slot", 15, [](TestMessage &m) { m.Byte(svc_updatefrags).Byte(9).Short(1); },
       "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"},
      {"colors slot", 15, [](TestMessage &m) { m.Byte(svc_updatecolors).Byte(200).Byte(1); },
       "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"},
      {"view entity negative", 15, [](TestMessage &m) { m.Byte(svc_setview).Short(40000); },
       "CL_ParseServerMessage: svc_setview -25536 is an invalid entity"},
      {"view entity at the limit", 15, [](TestMessage &m) { m.Byte(svc_setview).Short(2048); },
       "CL_ParseServerMessage: svc_setview 2048 is an invalid entity"},
      {"model high byte", 666,
       [](TestMessage &m) { Update(m, UF_MODEL | UF_MODELHI, 1); m.Byte(3000 & 255).Byte(3000 >> 8); },
       "CL_ParseModel: bad modnum"},
      {"update cut", 15, [](TestMessage &m) { Update(m, UF_ORIGIN_X, 1); m.Byte(1); },
       "CL_ParseServerMessage: Bad server message"},
      {"colormap above the players", 15,
       [](TestMessage &m) { Update(m, UF_COLORMAP, 1); m.Byte(5); }, "i >= cl.maxclients"},
      {"update entity number", 15, [](TestMessage &m) { Update(m, UF_WIDEENTITY, 5000); },
       "CL_EntityNum: 5000 is an invalid number"},
      {"baseline entity number", 15,
       [](TestMessage &m) {
         entity_state s{};
         Proto_WriteBaseline(&m.buf, 15, 3000, s);
       },
       "CL_EntityNum: 3000 is an invalid number"},
      {"obsolete number", 15, [](TestMessage &m) { m.Byte(svc_nop).Byte(21); },
       "Illegible server message, previous was svc_nop"},
      {"number without a name", 15, [](TestMessage &m) { m.Byte(39); },
       "Illegible server message, previous was svc_bad"},
      {"number past the table", 15, [](TestMessage &m) { m.Byte(svc_nop).Byte(45); },
       "Illegible server message, previous was svc_nop"},
      {"version", 15, [](TestMessage &m) { m.Byte(svc_version).Long(16); },
       "Server returned version 16, not 15 or 666"},
      {"sound index", 15,
       [](TestMessage &m) {
         // Entity and channel share one short here, entity times 8 plus channel: 1 * 8 is entity 1
         // on channel 0. The wide sound flag makes the sound index a short, so 3000 fits the
         // message but not the table.
         m.Byte(svc_sound).Byte(SF_WIDESOUND).Short(1 * 8).Short(3000).Coord(0).Coord(0).Coord(0);
       },
       "CL_ParseStartSoundPacket: 3000 > MAX_SOUNDS"},
      {"sound entity", 15,
       [](TestMessage &m) {
         // With the wide entity flag the entity has a short to itself and the channel follows in
         // its own byte.
         m.Byte(svc_sound).Byte(SF_WIDEENTITY).Short(2048).Byte(0).Byte(1).Coord(0).Coord(0).Coord(0);
       },
       "CL_ParseStartSoundPacket: ent = 2048"},
      {"static model index", 666,
       [](TestMessage &m) {
         m.Byte(svc_spawnstatic2).Byte(BF_WIDEMODEL).Short(3000).Byte(0).Byte(0).Byte(0);
         // Position and angle alternate per axis, so the record is complete and the model index is
         // the one thing wrong with it.
         for (int i = 0; i < 3; i++) m.Coord(0).Byte(0);
       },
       "CL_ReadStaticEntity: bad model index 3000"},
      {"static sound index", 666,
       [](TestMessage &m) {
         m.Byte(svc_spawnstaticsound2).Coord(0).Coord(0).Coord(0).Short(3000).Byte(255).Byte(64);
       },
       "CL_ReadStaticSound: 3000 > MAX_SOUNDS"},
      {"temporary entity kind", 15, [](TestMessage &m) { m.Byte(svc_temp_entity).Byte(14); },
       "CL_ParseTEnt: bad type 14"},
      {"signon backwards", 15, [](TestMessage &m) { m.Byte(svc_signonnum).Byte(2); },
       "Received signon 2 when at 4"},
      {"time cut", 15, [](TestMessage &m) { m.Byte(svc_time).Short(0); },
       "CL_ParseServerMessage: Bad server message"},
      {"client data cut", 15,
       [](TestMessage &m) { m.Byte(svc_clientdata).Short(CD_ITEMS).Long(0).Short(100); },
       "CL_ParseServerMessage: Bad server message"},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row dropped the connection, so the client is set up again before each message.
    SetUp();
    cl.protocol = c.protocol;
    // These are planted where a careless parser would write: the cut messages name stat 3 and
    // light style 5, and a missing slot byte could be taken for slot 0.
    cl.stats[3] = 11;
    Str_Assign(cl_styles[5].map, "abc");
    Str_Assign(cl.scores[0].name, "kept");
    TestMessage m;
    c.build(m);
    ExpectDropped(m, c.error);
    EXPECT_EQ(11, cl.stats[3]);
    EXPECT_STREQ("abc", cl_styles[5].map);
    EXPECT_STREQ("kept", cl.scores[0].name);
    EXPECT_EQ(0, cl.viewentity);
  }
}

// A disconnect leaves the parser through the same exception type as an error. The end_game flag is
// what tells the two apart.
TEST_F(ClientTest, ServerDisconnectEndsTheGameQuietly) {
  TestMessage m;
  m.Byte(svc_disconnect);
  try {
    Parse(m);
    // Reached only if Parse returns, which would mean the disconnect was ignored.
    ADD_FAILURE() << "expected Host_EndGame";
  } catch (const host_abort &a) {
    EXPECT_TRUE(a.end_game);
  }
}

// Letters count from a = 0 and the average is rounded down: "az" gives (0 + 25) / 2 = 12, which is
// m. In the long pattern the letters lie 19 steps above m over 23 characters, less than one each,
// so the average stays m. An empty pattern gives m for both.
TEST_F(ClientTest, LightStylePeakAndAverage) {
  const struct {
    const char *pattern;
    char peak, average;
  } cases[] = {{"az", 'z', 'm'}, {"", 'm', 'm'}, {"aaaa", 'a', 'a'}, {"mmnmmommommnonmmonqnmmo", 'q', 'm'}};
  for (const auto &c : cases) {
    TestMessage m;
    m.Byte(svc_lightstyle).Byte(7).String(c.pattern);
    Parse(m);
    EXPECT_EQ(c.peak, cl_styles[7].peak) << c.pattern;
    EXPECT_EQ(c.average, cl_styles[7].average) << c.pattern;
    EXPECT_EQ(static_cast<int>(std::strlen(c.pattern)), cl_styles[7].length);
  }
  // A long pattern is kept to the field's size.
  std::string longer(200, 'k');
  TestMessage m;
  m.Byte(svc_lightstyle).Byte(7).String(longer.c_str());
  Parse(m);
  // The last place is kept for the terminating zero.
  EXPECT_EQ(CL_STYLE_SIZE - 1, cl_styles[7].length);
}

// Asking for an entity number raises the count to one past it. The entities skipped on the way
// must also get the video colormap, since they count as existing from then on.
TEST_F(ClientTest, EntityNumbersGrowTheCountWithTheVideoColormap) {
  for (int i = 0; i < 200; i++) CL_EntityNum(i);
  ASSERT_EQ(200, cl.num_entities);
  CL_EntityNum(600);
  EXPECT_EQ(601, cl.num_entities);
  for (int i = 200; i <= 600; i++) ASSERT_EQ(vid.colormap, cl_entities[i].colormap) << i;
  // Valid numbers run from 0 to cl_entitymax - 1, so the limit itself is already an error.
  EXPECT_HOST_ERROR(CL_EntityNum(cl_entitymax));
  EXPECT_HOST_ERROR(CL_EntityNum(-1));
}

// The table size is max_edicts held between 256 and 32000.
TEST_F(ClientTest, EntitySizesFollowMaxEdicts) {
  const struct {
    const char *value;
    int entities;
  } cases[] = {{"100", 256}, {"40000", 32000}, {"2048", 2048}};
  for (const auto &c : cases) {
    // The value is read while the client is being set up, so it has to be assigned before SetUp.
    Cvar_Assign("max_edicts", c.value);
    SetUp();
    EXPECT_EQ(c.entities, cl_entitymax) << c.value;
  }
  // Other tests rely on 2048 being the first invalid entity number.
  Cvar_Assign("max_edicts", "2048");
}

// A row lists texts sent as separate messages, the recorded commands that may run, and the value
// fov must keep. The check works on whole commands: "fo" and "v 10" are refused after being
// joined, and in "rec a;fov 10" only the second command is dropped. An alias does not get round
// it, as its body is still refused when it is run.
TEST_F(ClientTest, StufftextRefusesEveryMaliciousLine) {
  const struct {
    std::vector<const char *> texts;
    std::vector<std::string> ran;
    const char *fov;
  } cases[] = {
      {{"FOV 10\n"}, {}, "90"},
      {{"rec hi\n"}, {"rec hi"}, "90"},
      {{"rec a;fov 10\n"}, {"rec a"}, "90"},
      {{"rec a\nfov 10\nrec b\n"}, {"rec a", "rec b"}, "90"},
      {{"fo", "v 10\n"}, {}, "90"},
      {{"  fov\t10\n"}, {}, "90"},
      {{"alias sneak \"fov 10\"\n", "sneak\n"}, {}, "90"},
      {{"fov\n"}, {}, "90"},  // only asks for the value
  };
  for (const auto &c : cases) {
    // Set again for every row, so a change let through by one row cannot show up in the next.
    Cvar_Assign("fov", "90");
    Ran().clear();
    for (const char *text : c.texts) {
      TestMessage m;
      m.Byte(svc_stufftext).String(text);
      Parse(m);
    }
    // Drained after the last text, because a command may be spread over several messages.
    Cbuf_Drain();
    EXPECT_EQ(c.ran, Ran()) << c.texts[0];
    EXPECT_STREQ(c.fov, Cvar_TextByName("fov")) << c.texts[0];
  }
  // The same text typed locally is not filtered.
  Cbuf_AddText("fov 10\n");
  Cbuf_Drain();
  EXPECT_STREQ("10", Cvar_TextByName("fov"));
  Cvar_Assign("fov", "90");
}

// Letter case does not matter, and empty or null text is not refused. A longer name may or may not
// match: r_restartx is refused while ratex passes.
TEST_F(ClientTest, MaliciousStufftextIsReportedUnderTheNetFlag) {
  // Value 8 turns on the net messages, without which the refusal would be silent.
  Cvar_Assign("developer", "8");
  ConsoleCapture out;
  EXPECT_TRUE(CL_IsMaliciousStufftext("FOV 90"));
  EXPECT_NE(out.Text().find("Ignoring malicious stufftext: FOV 90"), std::string::npos);
  EXPECT_FALSE(CL_IsMaliciousStufftext(""));
  EXPECT_FALSE(CL_IsMaliciousStufftext(nullptr));
  EXPECT_TRUE(CL_IsMaliciousStufftext("r_restartx"));
  EXPECT_FALSE(CL_IsMaliciousStufftext("ratex 1"));
  Cvar_Assign("developer", "0");
}

// A new stage must be higher than the current one, but not by exactly one: 1 to 3 is accepted, and
// a second 3 is an error.
TEST_F(ClientTest, SignonStagesMayBeSkippedButNotRepeated) {
  cls.signon = 1;
  TestMessage m;
  m.Byte(svc_signonnum).Byte(3);
  Parse(m);
  EXPECT_EQ(3, cls.signon);
  TestMessage again;
  again.Byte(svc_signonnum).Byte(3);
  ExpectDropped(again, "Received signon 3 when at 3");
}

TEST_F(ClientTest, ServerInfoPrintsTheLevelAndDropsOnAMissingModel) {
  cls.signon = 0;
  TestMessage m;
  // The header is the protocol as a long, the player limit, the game type and the level title. The
  // model names and then the sound names follow, each list closed by an empty string.
  m.Byte(svc_serverinfo).Long(666).Byte(4).Byte(0).String("Test Level");
  m.String("progs/none.mdl").String("");
  m.String("").Byte(svc_signonnum).Byte(1);
  ConsoleCapture out;
  EXPECT_HOST_ERROR(Parse(m));
  std::vector<std::string> lines = out.Lines();
  std::string text;
  for (std::string line : lines) {
    // The high bit marks coloured characters on the console. It is masked off so that the text
    // compares as plain letters.
    for (char &ch : line) ch = static_cast<char>(ch & 0x7F);
    text += line + "\n";
  }
  EXPECT_NE(text.find("Test Level\nUsing protocol 666\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Host_Error: Model progs/none.mdl not found"), std::string::npos) << text;
  // The error also ends the connection, so the client must be back offline.
  EXPECT_EQ(ca_offline, cls.state);
}

// The player limit has to lie between 1 and 16; the rows try 0 and 17, just outside on either
// side.
TEST_F(ClientTest, ServerInfoRejectsBadHeaders) {
  const struct {
    int protocol, maxclients;
    const char *error;
  } cases[] = {
      {16, 4, "Server returned version 16, not 15 or 666"},
      {15, 0, "Bad maxclients (0) from server"},
      {666, 17, "Bad maxclients (17) from server"},
  };
  for (const auto &c : cases) {
    SetUp();
    TestMessage m;
    m.Byte(svc_serverinfo).Long(c.protocol).Byte(c.maxclients).Byte(0).String("x");
    // Both lists are empty but properly closed, so nothing except the header can cause the drop.
    m.String("").String("");
    ExpectDropped(m, c.error);
  }
}

TEST_F(ClientTest, ServerInfoWarnsAtTheStandardPrecacheLimit) {
  TestMessage m;
  m.Byte(svc_serverinfo).Long(666).Byte(1).Byte(0).String("Big");
  char name[32];
  // Slot 0 is taken before the first name, so 255 names make the 256 models in the warning.
  for (int i = 1; i <= 255; i++) {
    Com_sprintf(name, sizeof name, "progs/m%i.mdl", i);
    m.String(name);
  }
  m.String("").String("");
  ConsoleCapture out;
  EXPECT_HOST_ERROR(Parse(m));  // the test models are not in the game directory
  EXPECT_NE(out.Text().find("256 models exceeds standard limit of 256."), std::string::npos);
}

// Slot 3 is the last of the four players and stat 31 a high index, so this covers the upper end
// that the bad messages step over. Frags are signed.
TEST_F(ClientTest, PlayerRecordsLandInTheirSlots) {
  TestMessage m;
  m.Byte(svc_updatename).Byte(3).String("fourth");
  m.Byte(svc_updatefrags).Byte(3).Short(-2);
  m.Byte(svc_updatecolors).Byte(3).Byte(0x4C);
  m.Byte(svc_updatestat).Byte(31).Long(77);
  // Each of these messages is a single byte and adds one to its counter.
  m.Byte(svc_killedmonster).Byte(svc_foundsecret).Byte(svc_foundsecret);
  Parse(m);
  EXPECT_STREQ("fourth", cl.scores[3].name);
  EXPECT_EQ(-2, cl.scores[3].frags);
  EXPECT_EQ(0x4C, cl.scores[3].colors);
  EXPECT_EQ(77, cl.stats[31]);
  EXPECT_EQ(1, cl.stats[STAT_MONSTERS]);
  EXPECT_EQ(2, cl.stats[STAT_SECRETS]);
  // Top colour 4 runs forward, bottom colour 12 (first entry 192) backwards.
  const uint8_t *row = cl.scores[3].translations + 256;
  // Colour 4 starts at 4 * 16 = 64, so entries 16 to 31 hold 64 to 79. The bottom range is entries
  // 96 to 111 and runs from 192 + 15 = 207 down to 192.
  EXPECT_EQ(64, row[16]);
  EXPECT_EQ(79, row[31]);
  EXPECT_EQ(207, row[96]);
  EXPECT_EQ(192, row[111]);
  EXPECT_EQ(1, row[1]);  // the rest of the row is the video colour map
}

TEST_F(ClientTest, PlayerColormapIsTheSlotOfTheEntityNumber) {
  TestMessage m;
  m.Time(1);
  Update(m, UF_COLORMAP | UF_MODEL, 1);
  m.Byte(2).Byte(4);  // model 2, colormap: entity 4 is slot 3
  Update(m, UF_MODEL, 2);
  m.Byte(2);
  Parse(m);
  EXPECT_EQ(cl.scores[3].translations, cl_entities[1].colormap);
  // An update without the colormap field falls back to the video colormap.
  EXPECT_EQ(vid.colormap, cl_entities[2].colormap);
}

TEST_F(ClientTest, ClientDataSetsStatsAndActiveWeapon) {
  clientdata_record d{};
  d.viewheight = 22;
  // Bits 0 and 4 are set. An item that is new gets the current time in item_gettime, so entry 4
  // becomes 5 while entry 1, whose bit is clear, stays 0.
  d.items = 0x11;
  d.health = 150;
  d.armor = 300;
  d.weapon = 2;
  d.activeweapon = 4;
  d.onground = 1;
  d.velocity[0] = 100;
  TestMessage m;
  Proto_WriteClientData(&m.buf, 666, d);
  cl.time = 5;
  game_standard = 1;
  Parse(m);
  EXPECT_EQ(150, cl.stats[STAT_HEALTH]);
  EXPECT_EQ(300, cl.stats[STAT_ARMOR]);
  EXPECT_EQ(2, cl.stats[STAT_WEAPON]);
  EXPECT_EQ(4, cl.stats[STAT_ACTIVEWEAPON]);
  EXPECT_EQ(0x11, cl.items);
  EXPECT_EQ(5.0f, cl.item_gettime[4]);
  EXPECT_EQ(0.0f, cl.item_gettime[1]);
  EXPECT_EQ(1, cl.onground);
  EXPECT_EQ(96.0f, cl.mvelocity[0][0]);  // quantised to 16 units

  // Outside the standard game the byte numbers the weapon's bit.
  const struct {
    // Byte n stands for 1 << n, so 4 gives 16. Bit 31 is the highest that fits, and from 32 on the
    // result is 0.
    int byte, active;
  } cases[] = {{4, 16}, {0, 1}, {31, static_cast<int>(1u << 31)}, {32, 0}, {200, 0}};
  game_standard = 0;
  for (const auto &c : cases) {
    d.activeweapon = c.byte;
    TestMessage w;
    Proto_WriteClientData(&w.buf, 666, d);
    Parse(w);
    EXPECT_EQ(c.active, cl.stats[STAT_ACTIVEWEAPON]) << c.byte;
  }
  // The game kind is a global that later tests read.
  game_standard = 1;
}

TEST_F(ClientTest, LevelRecordsLandInTheLevelState) {
  // The finale stores the time in whole seconds, so 12.7 has to become 12.
  cl.time = 12.7;
  TestMessage m;
  m.Byte(svc_version).Long(666);
  // The newest time goes to mtime[0] and the one before it moves to mtime[1].
  m.Time(3.5f).Time(3.6f);
  // Angles travel as 256 steps to the circle: 32 steps are 45 degrees and 64 are 90.
  m.Byte(svc_setangle).Byte(32).Byte(64).Byte(0);
  m.Byte(svc_setpause).Byte(1);
  m.Byte(svc_setview).Short(7);
  m.Byte(svc_finale).String("The end");
  // Some of these messages have no check of their own. They must still be consumed to their exact
  // length, or those after them would be misread; the track message at the end proves that parsing
  // stayed in step.
  m.Byte(svc_fog).Byte(svc_bf);
  m.Byte(svc_showlmp).String("a").String("b").Short(1).Short(2);
  m.Byte(svc_hidelmp).String("a").Byte(svc_skybox).String("sky");
  m.Byte(svc_cdtrack).Byte(0).Byte(0);
  ConsoleCapture out;
  Parse(m);
  EXPECT_EQ(PROTOCOL_EXTENDED, cl.protocol);
  EXPECT_DOUBLE_EQ(3.6f, cl.mtime[0]);
  EXPECT_DOUBLE_EQ(3.5f, cl.mtime[1]);
  EXPECT_FLOAT_EQ(45.0f, cl.viewangles[0]);
  EXPECT_FLOAT_EQ(90.0f, cl.viewangles[1]);
  EXPECT_EQ(1, cl.paused);
  EXPECT_EQ(7, cl.viewentity);
  EXPECT_EQ(2, cl.intermission);
  EXPECT_EQ(12, cl.completed_time);
  EXPECT_NE(out.Text().find("The end"), std::string::npos);
  EXPECT_NE(out.Text().find("CL_PlayBackgroundTrack: stopping"), std::string::npos);
}

TEST_F(ClientTest, VersionRequestsAreAnsweredAtMostEveryFiveMinutes) {
  host_realclock = 1000;
  cls.version_reply_due = cls.version_reply_last = 0;
  TestMessage m;
  m.Byte(svc_print).String("who runs k_version?\n");
  Parse(m);
  EXPECT_DOUBLE_EQ(1001.5, cls.version_reply_due);
  // Puts the client in the state it has once the reply has gone out.
  cls.version_reply_due = 0;
  cls.version_reply_last = 1001.5;
  host_realclock = 1200;
  Parse(m);
  EXPECT_EQ(0, cls.version_reply_due);
  host_realclock = 1302;
  Parse(m);
  EXPECT_DOUBLE_EQ(1303.5, cls.version_reply_due);
  // Both times are shared client state, so they are cleared for the tests that follow.
  cls.version_reply_due = cls.version_reply_last = 0;
}

}  // namespace
