// The server's messages: sign-on, lists, user information, refusals and
// malformed packets (each ends the game or the program with its message).
#include "bv_env.h"

namespace {

using bvtest::Msg;

using ParseTest = SequencedParseTest;

TEST_F(ParseTest, ServerDataStartsTheSignon) {
  BvConsole console;
  // Parse returns the text with which the game ended, so an empty string means that the message
  // was accepted. The byte 0x85 holds two values: its top bit marks a spectator, and the low seven
  // bits are player number 5.
  ASSERT_EQ("", Parse(bvtest::ServerData(7, "bv", 0x85, "The Start", 0x8000)));
  EXPECT_EQ(ca_signon, cls.state);
  EXPECT_EQ(5, cl.playernum);
  EXPECT_EQ(1, cl.spectator);
  EXPECT_EQ(7, cl.servercount);
  EXPECT_STREQ("The Start", cl.levelname);
  EXPECT_FLOAT_EQ(800, cl.movevars.gravity);
  EXPECT_FLOAT_EQ(1, cl.movevars.entgravity);
  EXPECT_EQ(0x8000u, cls.negotiated_extensions);
  EXPECT_EQ(4, msg_coordsize);  // float coordinates agreed
  EXPECT_EQ(2, msg_anglesize);
  EXPECT_TRUE(console.Has(Alternate("The Start")));
  // The sign-on goes on by itself: the client asks for the sound list of server count 7, starting
  // at index 0.
  EXPECT_EQ(std::vector<std::string>{"soundlist 7 0"}, Queued());

  // Without extensions the sizes go back to 2 and 1; a long name is cut.
  cls.state = ca_online;
  ASSERT_EQ("", Parse(bvtest::ServerData(8, "bv", 1, std::string(60, 'x'))));
  EXPECT_EQ(2, msg_coordsize);
  EXPECT_EQ(1, msg_anglesize);
  // 60 characters come in, and 39 remain in front of the terminator.
  EXPECT_EQ(39u, std::strlen(cl.levelname));
}

TEST_F(ParseTest, ProtocolVersionIsCheckedAndDemosMayBeOlder) {
  EXPECT_FATAL(Parse(bvtest::ServerData(1, "bv", 0, "m", 0, 27)),
               "Host_Error: Server returned version 27, not 28\nYou probably need to upgrade.\n"
               "Check the BrelkVale downloads page for a newer client.\n\n");
  // The same check is skipped during playback, so even 26 passes. The flag is cleared afterwards
  // because it changes how later messages are treated.
  cls.demoplayback = 1;
  EXPECT_EQ("", Parse(bvtest::ServerData(1, "bv", 0, "m", 0, 26)));
  cls.demoplayback = 0;
}

TEST_F(ParseTest, ListsAreStoredAndContinued) {
  // The list requests repeat the server count, so this message has to come first to make it 3.
  ASSERT_EQ("", Parse(bvtest::ServerData(3, "bv", 0, "m")));
  // The server data has queued its own request for sounds; it is removed so that Queued shows only
  // what the list causes.
  SZ_Reset(&cls.netchan.message);
  // The last argument is the index to continue from. Names are stored from index 1 on, so two
  // names fill 1 and 2, and the client asks for the rest from 2.
  ASSERT_EQ("", Parse(bvtest::NameList(svc_soundlist, 0, {"a.wav", "b.wav"}, 2)));
  EXPECT_STREQ("a.wav", cl.sound_name[1]);
  EXPECT_STREQ("b.wav", cl.sound_name[2]);
  EXPECT_EQ(std::vector<std::string>{"soundlist 3 2"}, Queued());

  SZ_Reset(&cls.netchan.message);
  std::vector<std::string> names = {"maps/m.bsp", "progs/player.mdl", "progs/spike.mdl"};
  // A zero at the end closes the list, so no continuation is asked for and the client moves on to
  // the models, as the download type shows.
  ASSERT_EQ("", Parse(bvtest::NameList(svc_modellist, 0, names, 0)));
  // The special models are remembered by their place in the list, counted from 1; -1 says that the
  // list has no such model.
  EXPECT_EQ(2, cl.playerindex);
  EXPECT_EQ(3, cl.spikeindex);
  EXPECT_EQ(-1, cl.flagindex);
  EXPECT_EQ(DLTYPE_MODEL, cls.downloadtype);

  // 300 models need the doubled list; the continuation carries the high
  // byte of the last index.
  std::vector<std::string> many;
  // 299 names take the indexes 1 to 299.
  for (int i = 0; i < 299; i++) many.push_back("progs/m" + std::to_string(i) + ".mdl");
  EXPECT_EQ("Server sent too many model_precache",
            Parse(bvtest::NameList(svc_modellist, 0, many, 0)));
  // The refusal above ended the game, so the connection state is restored before the server data
  // arrives with the extension bit.
  cls.state = ca_online;
  ASSERT_EQ("", Parse(bvtest::ServerData(3, "bv", 0, "m", 0x1000)));
  SZ_Reset(&cls.netchan.message);
  // The closing byte holds only the low part of the index. The high part comes from the last index
  // stored: 299 lies in the block starting at 256, and 256 + 44 = 300.
  ASSERT_EQ("", Parse(bvtest::NameList(svc_modellist, 0, many, 44)));
  EXPECT_STREQ("progs/m298.mdl", cl.model_name[299]);
  EXPECT_EQ(std::vector<std::string>{"modellist 3 300"}, Queued());
  Msg wide;
  // This message has a 16-bit starting index, so it can say 299 directly, and its first name goes
  // to 300.
  wide.Byte(svc_fte_modellistshort).Short(299).String("progs/last.mdl").String("").Byte(0);
  ASSERT_EQ("", Parse(wide));
  EXPECT_STREQ("progs/last.mdl", cl.model_name[300]);

  // Counting starts at 1, so 256 names would reach index 256.
  std::vector<std::string> sounds(256, "s.wav");
  EXPECT_EQ("Server sent too many sound_precache",
            Parse(bvtest::NameList(svc_soundlist, 0, sounds, 0)));
}

TEST_F(ParseTest, MalformedPacketsEndTheGameWithTheirMessage) {
  struct row {
    Msg message;
    // Null means that the message number itself is unknown; the expected text is then built from
    // that number.
    const char *ended;
  };
  std::vector<row> rows;
  for (int n : {0, 4, 54, 59, 61, 65, 67, 200})
    rows.push_back({Msg().Byte(n), nullptr});
  // 32 is the first slot past the scoreboard. The values after it are complete, so the slot is the
  // only thing wrong with the message.
  rows.push_back({Msg().Byte(svc_updatefrags).Byte(32).Short(1),
                  "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"});
  rows.push_back({Msg().Byte(svc_updateping).Byte(40).Short(1),
                  "CL_ParseServerMessage: svc_updateping > MAX_SCOREBOARD"});
  rows.push_back({Msg().Byte(svc_updateuserinfo).Byte(32).Long(1).String("\\name\\x"),
                  "CL_ParseServerMessage: svc_updateuserinfo > MAX_SCOREBOARD"});
  rows.push_back({Msg().Byte(svc_setinfo).Byte(255).String("a").String("b"),
                  "CL_ParseServerMessage: svc_setinfo > MAX_SCOREBOARD"});
  rows.push_back({Msg().Byte(svc_updatepl).Byte(32).Byte(0),
                  "CL_ParseServerMessage: svc_updatepl > MAX_SCOREBOARD"});
  rows.push_back({Msg().Byte(svc_updateentertime).Byte(32).Float(0),
                  "CL_ParseServerMessage: svc_updateentertime > MAX_SCOREBOARD"});
  // Ending in the middle of a message, at the next message number.
  rows.push_back({Msg().Byte(svc_updatefrags).Byte(1), "CL_ParseServerMessage: Bad server message"});
  // Here the packet stops after the protocol version. Reading past the end is not reported inside
  // the message but when the next message number is wanted.
  rows.push_back({Msg().Byte(svc_serverdata).Long(28), "CL_ParseServerMessage: Bad server message"});
  rows.push_back({Msg().Byte(svc_setangle).Byte(1), "CL_ParseServerMessage: Bad server message"});
  rows.push_back({Msg().Byte(svc_fte_spawnbaseline2).Short(1),
                  "illegible server message"});
  for (row &r : rows) {
    std::string expected = r.ended ? r.ended : "CL_ParseServerMessage: Illegible server message " +
                                                   std::to_string(r.message.bytes[0]);
    EXPECT_EQ(expected, Parse(r.message)) << int(r.message.bytes[0]);
    // Each of these errors ends the game but not the program, so the loop can open a new channel
    // and continue. The sequence starts over together with that channel.
    EXPECT_EQ(ca_idle, cls.state);
    cls.state = ca_online;
    Chan_Open(&cls.netchan, peer, 1);
    sequence = 0;
  }

  // Values that would write outside the client's own tables are fatal.
  EXPECT_FATAL(Parse(Msg().Byte(svc_lightstyle).Byte(64).String("m")),
               "svc_lightstyle > MAX_LIGHTSTYLES");
  // 32 is the first index beyond the statistics, as 64 is for the light styles above. Unlike the
  // errors in the loop, these are caught as fatal.
  EXPECT_FATAL(Parse(Msg().Byte(svc_updatestat).Byte(32).Byte(1)), "CL_SetStat: 32 is invalid");
  // No extension was negotiated in this test, so the message is refused before its contents
  // matter.
  EXPECT_FATAL(Parse(Msg().Byte(svc_fte_spawnstatic2).Short(0)),
               "Host_Error: CL_ParseServerMessage: svc_fte_spawnstatic2 without "
               "FTE_PEXT_SPAWNSTATIC2\n");
}

TEST_F(ParseTest, PlayersStatsAndTexts) {
  // All of these go into one packet, so a message read with the wrong length would also spoil
  // those after it.
  Msg m;
  m.Byte(svc_updateuserinfo).Byte(3).Long(77).String("\\name\\walker\\topcolor\\4\\*spectator\\1");
  // One key is added to the user information sent just before, and the colour in the player slot
  // has to follow it.
  m.Byte(svc_setinfo).Byte(3).String("bottomcolor").String("9");
  m.Byte(svc_updatefrags).Byte(3).Short(-2);
  m.Byte(svc_updatestat).Byte(CLSTAT_ITEMS).Byte(5);
  // The short form holds a single byte, so 100000 needs this one.
  m.Byte(svc_updatestatlong).Byte(2).Long(100000);
  m.Byte(svc_serverinfo).String("maxclients").String("8");
  // 63 is the highest light style accepted; the malformed packets test shows 64 being refused.
  m.Byte(svc_lightstyle).Byte(63).String("abc");
  m.Byte(svc_chokecount).Byte(2);
  m.Byte(svc_smallkick);
  m.Byte(svc_killedmonster);
  ASSERT_EQ("", Parse(m));
  const playerslot &p = cl.players[3];
  EXPECT_EQ(77, p.userid);
  EXPECT_STREQ("walker", p.name);
  EXPECT_EQ(4, p.topcolor);
  EXPECT_EQ(9, p.bottomcolor);
  EXPECT_EQ(1, p.spectator);
  EXPECT_EQ(-2, p.frags);
  EXPECT_EQ(5, cl.stats[CLSTAT_ITEMS]);
  EXPECT_EQ(100000, cl.stats[2]);
  // The message has no value of its own; it adds one to the count.
  EXPECT_EQ(1, cl.stats[CLSTAT_MONSTERSKILLED]);
  EXPECT_STREQ("8", InfoStr_Get(cl.serverinfo, "maxclients"));
  EXPECT_STREQ("abc", cl_lightstyle[63].map);
  EXPECT_EQ(3, cl_lightstyle[63].length);
  EXPECT_FLOAT_EQ(-2, cl.punchangle);

  BvConsole users;
  // A player is looked up by user number, and a name that nobody has must give an answer instead
  // of silence.
  Cbuf_AddText("users\nuser 77\nuser nobody\n");
  Cbuf_Drain();
  EXPECT_TRUE(users.Has("    77   -2 walker"));
  EXPECT_TRUE(users.Has("1 total users"));
  EXPECT_TRUE(users.Has("name                walker"));
  EXPECT_TRUE(users.Has("User not in server."));

  // Refused command texts, allowed ones, and the version request answer.
  Cbuf_Clear();
  ASSERT_EQ("", Parse(Msg().Append(bvtest::StuffText("rate 99999\n"))
                          .Append(bvtest::StuffText("fov 10\n"))
                          .Append(bvtest::StuffText("set shown 1\n"))));
  // The server's texts are waiting in the command buffer and run only at the drain below. Setting
  // both variables in between makes the outcome visible: shown turns to 1 because its text was let
  // through, while rate keeps 2500 because its text was refused.
  Cvar_Assign("shown", "0");
  Cvar_Assign("rate", "2500");
  Cbuf_Drain();
  EXPECT_STREQ("1", Cvar_TextByName("shown"));
  EXPECT_STREQ("2500", Cvar_TextByName("rate"));

  ASSERT_EQ("", Parse(bvtest::Print(2, "who has k_version?\n")));
  // The answer is not sent at once but scheduled for one and a half seconds later on the real
  // clock.
  EXPECT_DOUBLE_EQ(host_realclock + 1.5, cls.version_reply_due);
}

}  // namespace
