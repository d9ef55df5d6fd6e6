// Demos: a game against the test server recorded mid-game, the file's
// records, playback rebuilding the client's state, timedemos, malformed
// files and the demo commands.
#include <cmath>
#include <fstream>

#include "bv_env.h"
#include "files_env.h"
#include "bvclient/cl_demo.h"
#include "core/dstring.h"
#include "tools/mapc/mapc.h"

namespace {

using bvtest::Msg;
using bvtest::Server;
using Bytes = std::vector<uint8_t>;

// One record of a demo file as Records splits it: type 0 is a user command, type 1 a network
// packet and type 2 the pair of channel sequences.
struct Record {
  float time;
  int type;
  Bytes body;  // after the type byte (type 1: after the length)
};

// Builds the value byte by byte, lowest first, so it needs neither alignment nor a little-endian
// host: 10 27 00 00 gives 0x2710, which is 10000. The caller must have n bytes at p, and n may not
// exceed 4, or the shift would pass the width of the result.
uint32_t Le(const uint8_t *p, int n = 4) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

float LeFloat(const uint8_t *p) {
  uint32_t v = Le(p);
  float f;
  // Copying the bytes keeps the bit pattern, where a cast of the number would convert its value.
  std::memcpy(&f, &v, 4);
  return f;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the number of
// records before they index them.
Bytes ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path &path, const Bytes &bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // client can open the complete file at once. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Walks the file from record to record, since a record's length is known only from its type or its
// length word. A record that does not fit adds a test failure and ends the walk; the records
// before it are still returned.
std::vector<Record> Records(const Bytes &file) {
  std::vector<Record> out;
  size_t at = 0;
  while (at < file.size()) {
    // A head is five bytes, four of time and one of type. Subtracting from the size avoids an
    // offset that could run over.
    if (file.size() - at < 5) {
      ADD_FAILURE() << "record head cut at " << at;
      break;
    }
    Record r{LeFloat(&file[at]), file[at + 4], {}};
    at += 5;
    // A command is 36 bytes: 4 for the milliseconds and three zeros, 12 for the angles, 8 for
    // speeds, buttons and impulse, 12 for the view angles. A type 2 body is two 4-byte sequences.
    // A packet brings its own length, read next.
    size_t n = r.type == 0 ? 36 : r.type == 2 ? 8 : 0;
    if (r.type == 1) {
      n = Le(&file[at]);
      at += 4;
    }
    if (r.type > 2 || file.size() - at < n) {
      ADD_FAILURE() << "bad record at " << at;
      break;
    }
    r.body.assign(file.begin() + long(at), file.begin() + long(at + n));
    at += n;
    out.push_back(r);
  }
  return out;
}

// Record writers for hand-made demos.
Msg DemoRecord(float time, int type) {
  Msg m;
  return m.Float(time).Byte(type);
}

// The length counts the packet alone, not itself or the record head. A packet with an 8-byte
// sequence header and one message byte has length 9 and takes 5 + 4 + 9 = 18 bytes in the file.
Msg DemoPacket(float time, const Msg &packet) {
  return DemoRecord(time, 1).Long(uint32_t(packet.bytes.size())).Append(packet);
}

// A synthetic sequenced packet: the sequence in both header words.
Msg Sequenced(int sequence, const Msg &messages) {
  Msg m;
  return m.Long(uint32_t(sequence)).Long(uint32_t(sequence)).Append(messages);
}

// One host frame that is due.
void Frame(float seconds = 0.05f) {
  // The last frame is dated back by the same interval that is passed on, so whether the frame is
  // due does not depend on how long the test itself took since the previous one.
  host_lastframe_clock = host_realclock - seconds;
  Host_RunFrame(seconds);
}

// Source text for the world model. SetUp compiles it to a real map file, because the sign-on names
// maps/x.bsp and the snapshot checks that this model was loaded.
const char kHall[] =
    "cell 32 32\nmaterial # solid wall\ntexture wall bricks 5 1\n"
    "layer\n###\n###\nend\nlayer\n...\n...\nend\nlayer 2\n...\n...\nend\n";

class DemoTest : public BvClientTest {
 protected:
  // The base class goes first, as game_dir is read after it. The files written here must carry the
  // names that SignonMessages lists: a.wav, b.wav and maps/x.bsp.
  void SetUp() override {
    BvClientTest::SetUp();
    Cvar_Assign("cl_maxfps", "0");
    Cvar_Lookup("spectator")->changed = 0;  // a change would reconnect
    demo_dir = game_dir;
    // What the sign-on checks for: the sounds and the map are there.
    bv_files::RemoveTestFolders();
    bv_files::Write("bv/sound/a.wav", bv_files::Pattern(64));
    bv_files::Write("bv/sound/b.wav", bv_files::Pattern(64, 2));
    bv_files::Write("kv1/maps/x.bsp", mapc::write_bsp(mapc::compile_map(mapc::parse_map(kHall)),
                                                      mapc::bsp_form::v29));
  }
  // Runs after a failed assertion too, so the client may be in any state. An exception from
  // closing is swallowed, because the steps below must still happen: a recording left open, or a
  // demo left on disk, would reach the next test.
  void TearDown() override {
    ScopedFatalTrap trap;
    try {
      CL_CloseConnection();
    } catch (...) {
    }
    if (cls.demorecording) CL_StopRecording();
    CL_ResetLevelState();
    bv_files::RemoveTestFolders();
    msg_coordsize = 2;  // as a recorded server data may have left them
    msg_anglesize = 1;
    for (const char *name : {"d1.bvd", "bad.bvd"}) std::filesystem::remove(demo_dir / name);
  }

  // Draining at once means the command has taken effect on return. The line must end in a newline,
  // as the callers' lines do.
  static void Run(const char *line) {
    Cbuf_AddText(line);
    Cbuf_Drain();
  }

  // Frames until the client is idle again (at most limit).
  static int PlayToTheEnd(int limit = 2000) {
    int frames = 0;
    while (cls.state != ca_idle && frames < limit) {
      Frame();
      frames++;
    }
    return frames;
  }

  std::filesystem::path demo_dir;
};

// The sign-on the test server gives: level, lists, a baseline and a static
// entity, two players with scores, a light style, a stat and a server key.
Msg SignonMessages(uint32_t extensions, bool floats) {
  // Both helpers return the message they were given, so angle(coord(m, v), 90) writes a coordinate
  // and then its angle, the interleaved order that baselines and static entities use.
  auto coord = [&](Msg &m, float v) -> Msg & { return floats ? m.Float(v) : m.Coord(v); };
  auto angle = [&](Msg &m, float v) -> Msg & {
    // With float coordinates an angle takes 16 bits, a full turn being 65536: 90 degrees becomes
    // 16384 and 45 becomes 8192.
    return floats ? m.Short(int(v * 65536 / 360)) : m.Angle(v);
  };
  Msg m = bvtest::ServerData(5, "bv", 2, "testlevel", extensions);
  // The lists start after index 0, so the first name gets index 1. That is why the snapshot finds
  // b.wav at sound 2 and the map at model 1.
  m.Append(bvtest::NameList(svc_soundlist, 0, {"a.wav", "b.wav"}, 0));
  m.Append(bvtest::NameList(svc_modellist, 0, {"maps/x.bsp"}, 0));
  // Entity 3 with model 2, frame 1 and skin 4. The model list has no second entry, but only the
  // index is compared, so nothing has to be loaded for it.
  m.Byte(svc_spawnbaseline).Short(3).Byte(2).Byte(1).Byte(0).Byte(4);
  // The coordinates are multiples of an eighth and the angles are whole steps of a 256-part turn,
  // so they survive the short form exactly and one comparison serves both formats.
  for (float v : {8.5f, 16.0f, -24.0f}) angle(coord(m, v), 90);
  m.Byte(svc_spawnstatic).Byte(1).Byte(3).Byte(0).Byte(1);
  for (float v : {100.0f, -200.0f, 40.0f}) angle(coord(m, v), 45);
  m.Byte(svc_updateuserinfo).Byte(0).Long(10).String("\\name\\alice\\topcolor\\3");
  m.Byte(svc_updateuserinfo).Byte(2).Long(12).String("\\name\\me\\*spectator\\");
  m.Byte(svc_updatefrags).Byte(0).Short(7);
  m.Byte(svc_updateping).Byte(0).Short(85);
  m.Byte(svc_updatepl).Byte(0).Byte(3);
  m.Byte(svc_lightstyle).Byte(5).String("azazaz");
  m.Byte(svc_updatestatlong).Byte(2).Long(55);
  m.Byte(svc_serverinfo).String("hostname").String("fixture");
  return m;
}

// What a playback must rebuild.
struct LevelSnapshot {
  std::string level, serverinfo, sound2, model1, style5;
  bool static_model_is_world;
  int servercount, playernum, stat2;
  std::vector<std::string> names, userinfo;
  std::vector<int> frags, pings, pls, userids;
  netentity baseline3;
  float static_origin[3], static_angles[3];
  uint32_t extensions;

  static LevelSnapshot Take() {
    LevelSnapshot s;
    s.level = cl.levelname;
    s.serverinfo = cl.serverinfo;
    s.sound2 = cl.sound_name[2];
    s.model1 = cl.model_name[1];
    // Kept as a flag because the model's address need not be the same after playback. The null
    // test comes first, or two unloaded models would count as equal.
    s.static_model_is_world = cl.static_entities[0].model && cl.static_entities[0].model == cl.model_precache[1];
    s.style5 = cl_lightstyle[5].map;
    s.servercount = cl.servercount;
    s.playernum = cl.playernum;
    s.stat2 = cl.stats[2];
    // Takes the unused slots as well, so a player who turns up in the wrong slot during playback
    // is noticed.
    for (const playerslot &p : cl.players) {
      s.names.push_back(p.name);
      s.userinfo.push_back(p.userinfo);
      s.frags.push_back(p.frags);
      s.pings.push_back(p.ping);
      s.pls.push_back(p.pl);
      s.userids.push_back(p.userid);
    }
    s.baseline3 = cl.baselines[3];
    std::memcpy(s.static_origin, cl.static_entities[0].origin, sizeof s.static_origin);
    std::memcpy(s.static_angles, cl.static_entities[0].angles, sizeof s.static_angles);
    s.extensions = cls.negotiated_extensions;
    return s;
  }

  void ExpectSame(const LevelSnapshot &o) const {
    EXPECT_EQ(level, o.level);
    EXPECT_EQ(serverinfo, o.serverinfo);
    EXPECT_EQ(sound2, o.sound2);
    EXPECT_EQ(model1, o.model1);
    // Both flags must be true; comparing them with each other would also pass when neither side
    // had loaded the world.
    EXPECT_TRUE(static_model_is_world);
    EXPECT_TRUE(o.static_model_is_world);
    EXPECT_EQ(style5, o.style5);
    EXPECT_EQ(servercount, o.servercount);
    EXPECT_EQ(playernum, o.playernum);
    EXPECT_EQ(stat2, o.stat2);
    EXPECT_EQ(names, o.names);
    EXPECT_EQ(userinfo, o.userinfo);
    EXPECT_EQ(frags, o.frags);
    EXPECT_EQ(pings, o.pings);
    EXPECT_EQ(pls, o.pls);
    EXPECT_EQ(userids, o.userids);
    EXPECT_EQ(baseline3.modelindex, o.baseline3.modelindex);
    EXPECT_EQ(baseline3.frame, o.baseline3.frame);
    EXPECT_EQ(baseline3.skin_index, o.baseline3.skin_index);
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(baseline3.origin[i], o.baseline3.origin[i]);
      EXPECT_FLOAT_EQ(baseline3.angles[i], o.baseline3.angles[i]);
      EXPECT_FLOAT_EQ(static_origin[i], o.static_origin[i]);
      EXPECT_FLOAT_EQ(static_angles[i], o.static_angles[i]);
    }
    EXPECT_EQ(extensions, o.extensions);
  }
};

// An abort raised while a packet is parsed ends that read only, so the wait around it goes on to
// its condition or its time limit. Other exceptions pass through.
void ReadPacketsOnce() {
  try {
    CL_ReadPackets();
  } catch (const host_abort &) {
  }
}

// Connects, signs on, becomes active, records ten server frames and stops.
// Returns the state the client had when the recording stopped.
LevelSnapshot RecordGame(Server &server, bool floats, BvConsole &console,
                         std::vector<int> *recorded_sequences = nullptr) {
  server.Send(SignonMessages(floats ? 0x8000 : 0, floats));
  // The value 7 comes from the frags message, which stands behind the server data and the lists in
  // the same packet, so seeing it shows that those have been parsed.
  EXPECT_TRUE(server.WaitFor([] { return cls.state == ca_signon && cl.players[0].frags == 7; },
                             3000, [] { ReadPacketsOnce(); }));
  Msg entities;
  entities.Byte(svc_packetentities).Short(0);
  server.Send(entities);
  EXPECT_TRUE(server.WaitFor([] { return cls.state == ca_active; }, 3000,
                             [] { Frame(); }));

  // Known angles, set before recording starts, so the recorded commands can be checked for 10 and
  // 200.
  cl.viewangles[0] = 10;
  cl.viewangles[1] = 200;
  Cbuf_AddText("record d1\n");
  Cbuf_Drain();
  EXPECT_TRUE(cls.demorecording);
  EXPECT_TRUE(console.Has("recording to "));
  if (recorded_sequences) {
    // Read right after the recording starts and before another frame runs, so they equal the pair
    // stored in the type 2 record.
    recorded_sequences->push_back(cls.netchan.outgoing_sequence);
    recorded_sequences->push_back(cls.netchan.incoming_sequence);
  }
  for (int i = 0; i < 10; i++) {
    Msg m;
    // Each round has its own value, 8 to 17, and waits for it before the next is sent. The client
    // thus handles the ten packets one at a time, with frames between them.
    m.Byte(svc_updatefrags).Byte(0).Short(8 + i);
    if (i == 3) m.Append(bvtest::Print(2, "hello from the server\n"));
    m.Byte(svc_packetentities).Short(0);
    server.Send(m);
    EXPECT_TRUE(server.WaitFor([&] { return cl.players[0].frags == 8 + i; }, 3000,
                               [] { Frame(); }));
  }
  // Taken before the recording stops, when frags stand at 17, the value playback must end with.
  LevelSnapshot snapshot = LevelSnapshot::Take();
  Cbuf_AddText("stop\n");
  Cbuf_Drain();
  EXPECT_FALSE(cls.demorecording);
  EXPECT_TRUE(console.Has("Completed demo"));
  return snapshot;
}

TEST_F(DemoTest, RecordingMidGameWritesTheSignonThenThePacketsAndCommands) {
  Server server;
  Connect(server);
  BvConsole console;
  std::vector<int> sequences;
  double started = host_realclock;
  RecordGame(server, false, console, &sequences);

  std::vector<Record> recs = Records(ReadFile(demo_dir / "d1.bvd"));
  ASSERT_GT(recs.size(), 6u);

  // The synthetic packets: sequence 1, 2, 3 ... in both header words; the
  // first holds the server data, the CD track and the server information.
  size_t set = 0;
  // The leading run of packets is the synthetic set; the type 2 record ends it. Afterwards set is
  // both the number of these packets and the index of that record.
  while (set < recs.size() && recs[set].type == 1) {
    const Bytes &b = recs[set].body;
    ASSERT_GE(b.size(), 9u);
    EXPECT_EQ(set + 1, Le(&b[0]));
    EXPECT_EQ(set + 1, Le(&b[4]));
    EXPECT_LE(b.size(), size_t(MAX_MSGLEN));
    set++;
  }
  ASSERT_LT(set, recs.size());
  EXPECT_GE(set, 3u);
  EXPECT_GE(recs[0].time, float(started));
  Msg first;
  // No extensions are agreed in this recording, so the protocol number 28 follows the message byte
  // directly. The whole body is compared, which fixes the order and size of the fields.
  first.Long(1).Long(1).Byte(svc_serverdata).Long(28).Long(5).String("bv").Byte(2).String("testlevel");
  for (float p : {800.0f, 100.0f, 320.0f, 500.0f, 10.0f, 0.7f, 10.0f, 4.0f, 1.0f, 1.0f}) first.Float(p);
  first.Byte(svc_cdtrack).Byte(0);
  first.Byte(svc_stufftext).String("fullserverinfo \"\\hostname\\fixture\"\n");
  EXPECT_EQ(first.bytes, recs[0].body);
  // The sound list follows in its own packet, ended with 0 0.
  Msg sounds;
  sounds.Long(2).Long(2).Byte(svc_soundlist).Byte(0).String("a.wav").String("b.wav").Byte(0).Byte(0);
  EXPECT_EQ(sounds.bytes, recs[1].body);
  // The last synthetic packet ends with "skins".
  const Bytes &last = recs[set - 1].body;
  std::string skins = std::string(1, char(svc_stufftext)) + "skins\n";
  // The text is followed by its closing zero, hence the extra 1: a message byte and six characters
  // make 7, so the comparison starts 8 bytes before the end.
  EXPECT_EQ(0, std::memcmp(last.data() + last.size() - skins.size() - 1, skins.data(), skins.size()));

  // Then the sequences record.
  ASSERT_EQ(2, recs[set].type);
  EXPECT_EQ(uint32_t(sequences[0]), Le(&recs[set].body[0]));
  EXPECT_EQ(uint32_t(sequences[1]), Le(&recs[set].body[4]));

  // Then the frames: commands (msec, three zero bytes, angles, speeds,
  // buttons, impulse, view angles) and the server's packets as received.
  int commands = 0;
  bool saw_print = false;
  // Starts after the sequences record, which serves as the first predecessor for the time check,
  // and stops short of the last record, which is checked separately below.
  for (size_t i = set + 1; i + 1 < recs.size(); i++) {
    const Record &r = recs[i];
    EXPECT_GE(r.time, recs[i - 1].time);
    if (r.type == 0) {
      commands++;
      EXPECT_EQ(0, r.body[1] | r.body[2] | r.body[3]);
      EXPECT_NEAR(10, LeFloat(&r.body[4]), 0.01);
      EXPECT_NEAR(200, LeFloat(&r.body[8]), 0.01);
      EXPECT_NEAR(10, LeFloat(&r.body[24]), 0.01);
      EXPECT_NEAR(200, LeFloat(&r.body[28]), 0.01);
      EXPECT_FLOAT_EQ(0, LeFloat(&r.body[32]));
    } else {
      ASSERT_EQ(1, r.type);
      // The string is built from a range, so zero bytes within the packet do not cut it short
      // before the search.
      std::string text(r.body.begin(), r.body.end());
      saw_print |= text.find("hello from the server") != std::string::npos;
    }
  }
  EXPECT_GT(commands, 0);
  EXPECT_TRUE(saw_print);
  // The end record: an out-of-band disconnect.
  Msg end;
  end.Long(0xFFFFFFFFu).Byte(2).String("EndOfDemo");
  EXPECT_EQ(1, recs.back().type);
  EXPECT_EQ(end.bytes, recs.back().body);
}

TEST_F(DemoTest, PlaybackRebuildsTheRecordedState) {
  for (bool floats : {false, true}) {
    SCOPED_TRACE(floats ? "float coordinates" : "short coordinates");
    Server::Options options;
    options.extensions = floats ? 0x8000u : 0u;
    Server server(options);
    Connect(server);
    BvConsole recording;
    LevelSnapshot recorded = RecordGame(server, floats, recording);
    CL_CloseConnection();
    // Without the wipe the values left from the live game would still be there, and the comparison
    // would pass even if playback rebuilt nothing.
    std::memset(static_cast<void *>(&cl), 0, sizeof cl);
    std::memset(cl_lightstyle, 0, sizeof cl_lightstyle);

    BvConsole console;
    Run("playdemo d1\n");
    EXPECT_TRUE(console.Has("Playing demo from d1.bvd."));
    EXPECT_EQ(ca_demoload, cls.state);
    EXPECT_LT(PlayToTheEnd(), 2000);
    EXPECT_EQ(ca_idle, cls.state);
    EXPECT_FALSE(cls.demoplayback);
    EXPECT_TRUE(console.Has("Host_EndGame: End of demo"));
    EXPECT_TRUE(console.Has("hello from the server"));
    LevelSnapshot::Take().ExpectSame(recorded);
  }
}

TEST_F(DemoTest, TimedemoCountsTheFramesAfterTheFirstActiveOne) {
  Server server;
  Connect(server);
  BvConsole recording;
  RecordGame(server, false, recording);
  CL_CloseConnection();

  BvConsole console;
  Run("timedemo d1\n");
  ASSERT_TRUE(cls.timedemo);
  int active_after = -1, frame = 0;
  for (; cls.state != ca_idle && frame < 2000; frame++) {
    Frame(0.001f);
    if (active_after < 0 && cls.state == ca_active) active_after = frame;
  }
  ASSERT_GE(active_after, 0);
  EXPECT_FALSE(cls.timedemo);
  // Frames after the first active one, not counting the one that ended
  // playback, less one.
  int expected = frame - 1 - active_after - 1 - 1;
  std::string text = console.Text();
  size_t at = text.find(" frames ");
  ASSERT_NE(std::string::npos, at) << text;
  // Other console output surrounds the result, so the scan has to begin at the start of its line.
  // If no newline comes before it, the line starts at 0.
  size_t line = text.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  int frames = 0;
  float seconds = 0, fps = 0;
  ASSERT_EQ(3, std::sscanf(text.c_str() + line, "%d frames %f seconds %f fps", &frames, &seconds, &fps))
      << text;
  EXPECT_EQ(expected, frames);
  EXPECT_GT(expected, 5);
}

TEST_F(DemoTest, MalformedDemosEndPlaybackWithAClearError) {
  // A valid first packet for the rows whose fault lies in the second record, so playback is
  // already under way when it meets the fault.
  Msg good = Sequenced(1, bvtest::ServerData(1, "bv", 0, "m"));
  struct row {
    const char *what;
    Msg file;
    const char *message;  // in the console, or nullptr for a quiet end
  };
  std::vector<row> rows;
  rows.push_back({"empty", Msg(), nullptr});
  rows.push_back({"cut in the time", Msg().Byte(0).Byte(0), nullptr});
  // The length promises 40 bytes and three follow. Running out of file, here or inside a command,
  // ends playback without the corruption message.
  rows.push_back({"cut in a packet", DemoPacket(1, good).Append(DemoRecord(2, 1).Long(40).Raw("abc")),
                  nullptr});
  rows.push_back({"cut in a command", DemoPacket(1, good).Append(DemoRecord(2, 0).Raw("12345")), nullptr});
  rows.push_back({"unknown type", DemoPacket(1, good).Append(DemoRecord(2, 7)), "Corrupted demo."});
  rows.push_back({"negative length", DemoRecord(1, 1).Long(0xFFFFFFF0u), "Corrupted demo."});
  // All 1451 bytes are present, so the length itself must be refused and not a cut file.
  rows.push_back({"too long", DemoRecord(1, 1).Long(1451).Raw(std::string(1451, 'x')),
                  "Host_EndGame: Demo message > MAX_MSGLEN"});
  // The bodies in this row and the next two are complete, eight bytes each, which leaves the time
  // as the only thing to object to.
  rows.push_back({"time not a number", DemoRecord(std::nanf(""), 2).Long(0).Long(0), "Corrupted demo."});
  rows.push_back({"negative time", DemoRecord(-5, 2).Long(0).Long(0), "Corrupted demo."});
  rows.push_back({"huge time", DemoRecord(1e30f, 2).Long(0).Long(0), "Corrupted demo."});
  rows.push_back({"illegible message", DemoPacket(1, Sequenced(1, Msg().Byte(54))),
                  "Host_EndGame: CL_ParseServerMessage: Illegible server message 54"});
  rows.push_back({"message cut", DemoPacket(1, good).Append(DemoPacket(1, Sequenced(2, Msg().Byte(svc_setangle).Byte(1)))),
                  "Host_EndGame: CL_ParseServerMessage: Bad server message"});
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    WriteFile(demo_dir / "bad.bvd", r.file.bytes);
    BvConsole console;
    Run("playdemo bad\n");
    // The file opens normally whatever it holds; the faults appear only once frames read the
    // records.
    EXPECT_EQ(ca_demoload, cls.state);
    EXPECT_LT(PlayToTheEnd(50), 50);
    EXPECT_EQ(ca_idle, cls.state);
    EXPECT_FALSE(cls.demoplayback);
    if (r.message)
      EXPECT_TRUE(console.Has(r.message)) << console.Text();
    else
      EXPECT_FALSE(console.Has("Corrupted demo.")) << console.Text();
  }
}

TEST_F(DemoTest, CommandsCheckTheirArgumentsAndNames) {
  struct row {
    const char *line, *printed;
  };
  const row rows[] = {
      {"record\n", "record <demoname>"},
      {"record a b\n", "record <demoname>"},
      {"record d1\n", "You must be connected to record."},
      {"stop\n", "Not recording a demo."},
      {"rerecord\n", "rerecord <demoname>"},
      {"rerecord d1\n", "No server to reconnect to..."},
      {"playdemo\n", "play <demoname> : plays a demo"},
      {"playdemo nothing_here\n", "ERROR: couldn't open nothing_here.bvd."},
      {"timedemo\n", "timedemo <demoname> : gets demo speeds"},
  };
  // An earlier test may have left a server name, and "rerecord d1" would then try to connect
  // instead of printing its message.
  dstring_setstr(cls.servername, "");
  for (const row &r : rows) {
    BvConsole console;
    Run(r.line);
    EXPECT_TRUE(console.Has(r.printed)) << r.line << console.Text();
  }
  EXPECT_EQ(ca_idle, cls.state);

  // A recording (a server's command text can ask for one) stays a demo
  // inside the game directory.
  Server server;
  // With a server to reconnect to, the refusals below can only come from the demo name. A name
  // without an ending gets .bvd added, as d1 does, while another ending is refused.
  dstring_setstr(cls.servername, server.Address().c_str());
  const row refused[] = {
      {"rerecord ../outside\n", "Relative pathnames are not allowed."},
      {"rerecord /tmp/outside\n", "Relative pathnames are not allowed."},
      {"rerecord config.cfg\n", "Demo names must end in .bvd."},
  };
  for (const row &r : refused) {
    BvConsole console;
    Run(r.line);
    EXPECT_TRUE(console.Has(r.printed)) << r.line << console.Text();
    EXPECT_FALSE(cls.demorecording);
  }

  // "rerecord" records the whole sign-on from the challenge on.
  while (NET_GetPacket()) {  // what earlier servers left on the socket
  }
  BvConsole console;
  Run("rerecord d1\n");
  EXPECT_TRUE(cls.demorecording);
  ASSERT_TRUE(server.WaitFor([] { return cls.state == ca_online; }, 3000, [] { ReadPackets(); }));
  CL_CloseConnection();  // stops the recording
  EXPECT_FALSE(cls.demorecording);
  std::vector<Record> recs = Records(ReadFile(demo_dir / "d1.bvd"));
  ASSERT_GE(recs.size(), 3u);
  // Four 0xFF bytes mark an out-of-band packet, so its kind is at index 4.
  EXPECT_EQ('c', recs[0].body[4]);  // the challenge, as received
  EXPECT_EQ('j', recs[1].body[4]);
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 2}), Bytes(recs.back().body.begin(), recs.back().body.begin() + 5));
}

TEST_F(DemoTest, DemoLoopPlaysTheSlotsInTurn) {
  struct row {
    std::vector<std::string> slots;
    int demonum;
    const char *queued;  // the demo asked for, nullptr: none
    int after;
  };
  const row rows[] = {
      {{"one", "two"}, 0, "one", 1},
      {{"one", "two"}, 1, "two", 2},
      {{"one", "two"}, 2, "one", 1},  // an empty slot wraps
      {{"a", "b", "c", "d", "e", "f", "g", "h"}, 8, "a", 1},
      {{}, 0, nullptr, -1},  // an empty slot 0 turns the loop off
      {{"one"}, -1, nullptr, -1},
  };
  for (const row &r : rows) {
    std::memset(cls.demos, 0, sizeof cls.demos);
    for (size_t i = 0; i < r.slots.size(); i++) Str_AssignBounded(cls.demos[i], r.slots[i].c_str(), MAX_DEMONAME);
    cls.demonum = r.demonum;
    // Drops what the row before may have left queued, so the console shows only the demo this row
    // asks for.
    Cbuf_Clear();
    CL_PlayNextDemo();
    // Checked before the drain: CL_PlayNextDemo only queues the command, and running it fails for
    // want of a file, which changes demonum again. From 2 with two names, slot 2 is empty, so slot
    // 0 is queued and demonum becomes 1.
    EXPECT_EQ(r.after, cls.demonum) << r.demonum;
    BvConsole console;
    Cbuf_Drain();  // the demo is not there: the loop stops
    if (r.queued)
      EXPECT_TRUE(console.Has(std::string("Playing demo from ") + r.queued + ".bvd.")) << r.demonum;
    else
      EXPECT_FALSE(console.Has("Playing demo")) << r.demonum;
  }
  Cbuf_Clear();
  // The loop is switched off again, because cls outlives this test.
  cls.demonum = -1;
}

}  // namespace
