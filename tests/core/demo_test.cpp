// Demo files: the forced-track line and the records, read back as written
// and refused or ended when damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/demo.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "support/files_fixture.h"
#include "support/traps.h"

namespace {

// A stream holding bytes, read as a demo of that length.
struct DemoFile {
  // Initialised before the constructor body runs, which writes to it. The reader borrows this
  // stream, and the destructor closes it.
  FILE *file = std::tmpfile();
  explicit DemoFile(const std::string &bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Writing leaves the position at the end, so without the rewind the reader would find nothing.
    std::rewind(file);
    reader = {file, static_cast<int64_t>(bytes.size())};
  }
  ~DemoFile() { std::fclose(file); }
  demo_reader reader;
};

// Builds a 16-byte head, the length followed by three view angles, and then the body. The length
// is passed separately so that a test can claim more or fewer bytes than the body holds.
std::string Record(int32_t length, const std::string &body) {
  std::string out(16, '\0');
  std::memcpy(out.data(), &length, 4);
  float angles[3] = {10, -20, 0.5f};
  std::memcpy(out.data() + 4, angles, 12);
  return out + body;
}

// Each character before the newline counts as a digit, and a minus anywhere negates the result. In
// "12x" the x adds 'x' - '0' = 72 to 120, giving 192. Twelve characters are accepted and wrap to
// 32 bits, thirteen are refused, and so is a line without a newline.
TEST(DemoFile, TrackLine) {
  struct {
    std::string line;
    bool ok;
    int32_t track;
  } cases[] = {
      {"-1\n", true, -1},
      {"1-2\n", true, -12},
      {"12x\n", true, 192},
      {"3\nrest", true, 3},
      {"\n", true, 0},
      {"999999999999\n", true, static_cast<int32_t>(999999999999LL)},
      {"1234567890123\n", false, 0},
      {"", false, 0},
      {"-1", false, 0},
  };
  for (auto &c : cases) {
    DemoFile demo(c.line);
    // Starts at a value no case expects, so the bare newline has to store its 0 to pass.
    int32_t track = 99;
    EXPECT_EQ(c.ok, CL_ReadDemoTrack(&demo.reader, &track)) << c.line;
    if (c.ok) {
      EXPECT_EQ(c.track, track) << c.line;
    }
  }
}

TEST(DemoFile, RecordsReadBackAsWritten) {
  uint8_t bytes[DEMO_MAX_MESSAGE], read_bytes[DEMO_MAX_MESSAGE];
  sizebuf out{0, 0, bytes, DEMO_MAX_MESSAGE, 0}, in{0, 0, read_bytes, DEMO_MAX_MESSAGE, 0};
  FILE *f = std::tmpfile();
  std::fputs("-1\n", f);
  const float angles[2][3] = {{1, 2, 3}, {-45.5f, 180, 0}};
  // One byte and a four-byte float make the 5 bytes that in.used must show after reading.
  MSG_PutByte(&out, 7);
  MSG_PutFloat(&out, 1.5f);
  CL_WriteDemoRecord(f, &out, angles[0]);
  SZ_Reset(&out);
  // The second message fills the buffer to the last byte, the largest size a record may have here.
  // Its bytes are set directly, so used is set by hand.
  std::memset(bytes, 0xAB, DEMO_MAX_MESSAGE);
  out.used = DEMO_MAX_MESSAGE;
  CL_WriteDemoRecord(f, &out, angles[1]);
  // The position after the last write is the file's length, which the reader needs as its limit;
  // it has to be taken before the rewind.
  long size = std::ftell(f);
  std::rewind(f);

  demo_reader demo{f, size};
  int32_t track;
  ASSERT_TRUE(CL_ReadDemoTrack(&demo, &track));
  EXPECT_EQ(-1, track);
  float got[3];
  ASSERT_EQ(1, CL_ReadDemoRecord(&demo, &in, got));
  EXPECT_EQ(5, in.used);
  EXPECT_EQ(7, read_bytes[0]);
  EXPECT_EQ(std::vector<float>(angles[0], angles[0] + 3), std::vector<float>(got, got + 3));
  ASSERT_EQ(1, CL_ReadDemoRecord(&demo, &in, got));
  EXPECT_EQ(DEMO_MAX_MESSAGE, in.used);
  EXPECT_EQ(0, std::memcmp(bytes, read_bytes, DEMO_MAX_MESSAGE));
  EXPECT_EQ(-45.5f, got[0]);
  EXPECT_EQ(0, CL_ReadDemoRecord(&demo, &in, got));  // the end
  std::fclose(f);
}

// A length that is negative or larger than the buffer gives -1, while a record cut short gives 0,
// like the normal end. In the pack entry case 18 bytes cover the head and two of the three body
// bytes; the stream goes on, so only the remaining count stops the read.
TEST(DemoFile, DamagedRecordsAreRefusedOrEndTheDemo) {
  uint8_t bytes[DEMO_MAX_MESSAGE];
  struct {
    const char *what;
    std::string file;
    int64_t readable;  // -1: the whole file
    int result;
  } cases[] = {
      {"too long", Record(70000, "x"), -1, -1},
      {"negative", Record(-5, "x"), -1, -1},
      {"short body", Record(10, "abc"), -1, 0},
      {"short head", Record(1, "x").substr(0, 9), -1, 0},
      {"ends with its pack entry", Record(3, "abcdef"), 18, 0},
      {"empty message", Record(0, ""), -1, 1},
  };
  for (auto &c : cases) {
    DemoFile demo(c.file);
    if (c.readable >= 0) demo.reader.remaining = c.readable;
    sizebuf in{0, 0, bytes, DEMO_MAX_MESSAGE, 0};
    float angles[3];
    EXPECT_EQ(c.result, CL_ReadDemoRecord(&demo.reader, &in, angles)) << c.what;
  }
  // A record longer than the buffer it goes to.
  DemoFile demo(Record(300, std::string(300, 'x')));
  // The record's 300 bytes would fit the full array, but the buffer declares 256, and it is this
  // declared size that must be obeyed.
  sizebuf small{0, 0, bytes, 256, 0};
  float angles[3];
  EXPECT_EQ(-1, CL_ReadDemoRecord(&demo.reader, &small, angles));
}

// The demo commands on a game directory of the scratch tree.
struct DemoCommands : FileTree {
  // Backing storage for net_message, which points into this fixture while a test runs.
  uint8_t message_bytes[DEMO_MAX_MESSAGE];
  void SetUp() override {
    FileTree::SetUp();
    // On the test's hunk, which forgets them again at its end.
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cvar_Declare("cl_demos", "1", 0);
    std::filesystem::create_directories(Path("kv1"));
    Start();
    net_message = {0, 0, message_bytes, DEMO_MAX_MESSAGE, 0};
    cls.state = ca_offline;
    cls.signon = 0;
    cls.demonum = 0;
  }
  void TearDown() override {
    // Playback is ended while the scratch tree still exists, since a test may stop halfway through
    // a demo.
    CL_EndDemoPlayback();
    cls.timedemo = 0;
    // Drops the pointer to message_bytes before the fixture is destroyed.
    net_message = {};
    FileTree::TearDown();
  }
  // Puts bytes into net_message as though they had just arrived from a server, ready for
  // CL_AppendDemoMessage.
  static void Receive(const std::vector<uint8_t> &bytes) {
    SZ_Reset(&net_message);
    SZ_Append(&net_message, bytes.data(), static_cast<int>(bytes.size()));
  }
  static std::vector<uint8_t> Received() { return {net_message.bytes, net_message.bytes + net_message.used}; }
};

TEST_F(DemoCommands, RecordStopAndPlayBack) {
  ConsoleCapture out;
  Cmd_RunLine("record t1", CmdOrigin_Local);
  Receive({7, 0, 0, 128, 63});
  cl.viewangles[0] = 10, cl.viewangles[1] = 20, cl.viewangles[2] = 0;
  CL_AppendDemoMessage();
  Receive({1, 3, 2});
  cl.viewangles[1] = 30;
  CL_AppendDemoMessage();
  Cmd_RunLine("stop", CmdOrigin_Local);
  EXPECT_EQ("recording to " + Path("kv1/t1.dem") + ".\nCompleted demo", out.Text());
  std::string file = Read("kv1/t1.dem");
  EXPECT_EQ(0u, file.find("-1\n"));
  // Three bytes of track line, three heads of 16, and bodies of 5, 3 and 1 make 60. The one-byte
  // record is added by stop itself.
  EXPECT_EQ(3 + 3 * 16 + 5 + 3 + 1, static_cast<int>(file.size()));
  EXPECT_EQ('\x02', file.back());

  ConsoleCapture play;
  Cmd_RunLine("playdemo t1", CmdOrigin_Local);
  EXPECT_EQ("Playing demo from t1.dem.", play.Text());
  EXPECT_TRUE(cls.demoplayback);
  EXPECT_EQ(ca_online, cls.state);
  EXPECT_EQ(-1, cls.forcetrack);
  EXPECT_EQ(1, CL_ReadDemoMessage());
  EXPECT_EQ((std::vector<uint8_t>{7, 0, 0, 128, 63}), Received());
  EXPECT_EQ(1, CL_ReadDemoMessage());
  EXPECT_EQ((std::vector<uint8_t>{1, 3, 2}), Received());
  // The newest angles sit in slot 0 and those of the record before in slot 1, so the 20 of the
  // first record has moved back by one.
  EXPECT_EQ(30, cl.mviewangles[0][1]);
  EXPECT_EQ(20, cl.mviewangles[1][1]);
  EXPECT_EQ(1, CL_ReadDemoMessage());
  EXPECT_EQ(std::vector<uint8_t>{2}, Received());
  // Reaching the end of the file returns 0, stops playback and takes the client offline.
  EXPECT_EQ(0, CL_ReadDemoMessage());
  EXPECT_FALSE(cls.demoplayback);
  EXPECT_EQ(ca_offline, cls.state);
}

TEST_F(DemoCommands, TimedemoReadsOneRecordAFrameAndReports) {
  Write("kv1/t2.dem", TextBytes("5\n" + Record(1, "\x01") + Record(1, "\x01") + Record(1, "\x02")));
  Cmd_RunLine("timedemo t2", CmdOrigin_Local);
  ASSERT_TRUE(cls.timedemo);
  EXPECT_EQ(5, cls.forcetrack);
  // Set by hand, because this test reads the records without parsing them.
  cls.signon = 4;
  ConsoleCapture out;
  int read = 0;
  // The limit of ten frames keeps a demo that never ends from hanging the test.
  for (int frame = 0; frame < 10 && cls.demoplayback; frame++) {
    // A timed demo gives one record per frame number, so without this step each later read would
    // return 0.
    host_frame_number++;
    host_realclock += 0.5;
    read += CL_ReadDemoMessage();
    EXPECT_EQ(0, CL_ReadDemoMessage());  // one a frame
  }
  EXPECT_EQ(3, read);
  // Three steps of half a second make 1.5 seconds, and 3 / 1.5 gives 2.0 frames per second.
  EXPECT_EQ("3 frames   1.5 seconds   2.0 fps", out.Text());
}

TEST_F(DemoCommands, TheLoopPlaysEachEntryAndWraps) {
  Write("kv1/d1.dem", TextBytes("-1\n" + Record(1, "\x02")));
  std::memset(cls.demos, 0, sizeof cls.demos);
  // Only the first slot is filled. The second round starts at the empty slot 1, wraps to slot 0
  // and plays d1 again, which leaves demonum at 1 both times.
  Str_AssignBounded(cls.demos[0], "d1", sizeof cls.demos[0]);
  cls.demonum = 0;
  for (int round = 0; round < 2; round++) {
    CL_PlayNextDemo();
    // CL_PlayNextDemo queues its command, so playback starts only when the buffer is run.
    Cbuf_Drain();
    EXPECT_TRUE(cls.demoplayback) << round;
    EXPECT_EQ(1, cls.demonum) << round;
    CL_EndDemoPlayback();
  }
  // With no entry at the front there is nothing to wrap to, and demonum becomes -1.
  cls.demos[0][0] = 0;
  ConsoleCapture out;
  CL_PlayNextDemo();
  EXPECT_EQ("No demos listed with startdemos", out.Text());
  EXPECT_EQ(-1, cls.demonum);
  CL_PlayNextDemo();  // the loop is off
  EXPECT_EQ(-1, cls.demonum);
}

TEST_F(DemoCommands, DamagedDemosEndPlayback) {
  struct {
    const char *what;
    std::string file;
    std::string printed;
    int records;   // read before the end
    bool error;    // the end is a Host_Error
  } cases[] = {
      {"thirteen digits", "1234567890123\n" + Record(1, "\x02"), "ERROR: demo \"bad.dem\" is invalid", 0, false},
      {"empty", "", "ERROR: demo \"bad.dem\" is invalid", 0, false},
      {"too long", "-1\n" + Record(70000, "x"), "", 0, true},
      {"negative", "-1\n" + Record(-1, "x"), "", 0, true},
      {"truncated", "-1\n" + Record(1, "\x01") + Record(8, "abc"), "", 1, false},
  };
  for (auto &c : cases) {
    Write("kv1/bad.dem", TextBytes(c.file));
    // Reset for each case, so that a -1 afterwards comes from this demo's failure.
    cls.demonum = 0;
    ConsoleCapture out;
    Cmd_RunLine("playdemo bad", CmdOrigin_Local);
    int records = 0;
    if (c.error) {
      // A bad length is a Host_Error, unlike the truncated case, whose second record claims 8
      // bytes but has 3 and ends playback quietly after one good record.
      EXPECT_HOST_ERROR(CL_ReadDemoMessage());
      EXPECT_EQ("Host_Error: Demo message > MAX_MSGLEN", out.Lines().back()) << c.what;
      EXPECT_EQ(-1, cls.demonum) << c.what;
      CL_EndDemoPlayback();  // the client's disconnect, which the error runs
    } else {
      while (cls.demoplayback && CL_ReadDemoMessage() == 1) records++;
      EXPECT_EQ(c.records, records) << c.what;
      std::vector<std::string> lines = out.Lines();
      EXPECT_EQ(c.printed, lines.size() > 1 ? lines[1] : "") << c.what;
      if (!c.printed.empty()) {
        EXPECT_EQ(-1, cls.demonum) << c.what;
      }
    }
    EXPECT_FALSE(cls.demoplayback) << c.what;
  }
  ConsoleCapture out;
  Cmd_RunLine("playdemo nosuch", CmdOrigin_Local);
  EXPECT_EQ("Playing demo from nosuch.dem.\nERROR: couldn't open nosuch.dem.", out.Text());
}

}  // namespace
