// Downloads during the sign-on check: blocks, chunks (also out of band),
// the HTTP redirect against a web server of the test's own, finishing and
// renaming, the refusals, the rate adjustment, the "download" command, the
// uploads, and damaged or oversized download messages.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bv_env.h"
#include "bvclient/skin.h"
#include "core/dstring.h"
#include "files_env.h"
#include "support/http_server.h"

namespace {

using bv_files::Bytes;
using bvtest::Msg;

// Fixture for a client in the sign-on check with no download running. Tests feed it server
// messages through Parse and look at three results: the reliable texts, the unreliable texts and
// the files below the game directory.
class DownloadTest : public SequencedParseTest {
 protected:
  // Tests also call this by hand to begin their next case from the same state. It clears the
  // extension and redirect switches and puts the cvars back, so a case that needs other values
  // must set them again afterwards.
  void SetUp() override {
    SequencedParseTest::SetUp();
    bv_files::RemoveTestFolders();
    cls.downloadtype = DLTYPE_NONE;
    cls.downloadlistpos = 0;
    cls.negotiated_extensions = 0;
    cls.http_redirects_allowed = 0;
    // This count comes back in the request that follows the sound check, "modellist 7 0".
    cl.servercount = 7;
    cl.spikeindex = cl.playerindex = cl.flagindex = -1;
    Cvar_Assign("cl_downloadrate_hack", "0");
    Cvar_Assign("cl_chunksperframe", "5");
    Cvar_Assign("allow_download_sounds", "1");
    Cvar_Assign("rate", "2500");
    SZ_Reset(&cls.netchan.message);  // the user-information updates of the lines above
  }
  void TearDown() override {
    // Ends a download that a test left running before the folders holding its files are deleted.
    CL_CloseConnection();
    bv_files::RemoveTestFolders();
  }

  // A sound check over the names, which asks for the first missing one.
  void StartSoundCheck(const std::vector<std::string> &names) {
    // Slot 0 is skipped: names[0] goes to sound_name[1]. Slots beyond the list are not cleared, so
    // a shorter list after a longer one needs a SetUp in between.
    for (size_t i = 0; i < names.size(); i++)
      Str_AssignBounded(cl.sound_name[i + 1], names[i].c_str(), MAX_PRECACHE_NAME);
    CL_SoundDownloadCheck();
  }

  // Takes the reliable texts queued so far and empties the message.
  std::vector<std::string> TakeQueued() {
    // Queued only looks, so without the reset the next call would return the same texts again.
    // Tests that just want to peek use Queued directly.
    std::vector<std::string> q = Queued();
    SZ_Reset(&cls.netchan.message);
    return q;
  }
  // The same for cls.cmdmsg, where the requests for single chunks go. The closing request of -1 is
  // found in the reliable message instead.
  std::vector<std::string> TakeUnreliable() {
    std::vector<std::string> q = Texts(cls.cmdmsg);
    SZ_Reset(&cls.cmdmsg);
    return q;
  }

  // Call this after SetUp, which sets the extensions back to 0.
  void UseChunks() { cls.negotiated_extensions = PEXT_CHUNKEDDOWNLOADS; }
};

TEST_F(DownloadTest, BlocksGoToTheTemporaryFileAreRenamedAndTheCheckGoesOn) {
  // This file is already there, so it is neither asked for nor counted: of four names, a.wav is
  // being fetched and b.wav and c.wav make the "2 remaining files".
  bv_files::Write("kv1/sound/dl/here.wav", {1});
  BvConsole console;
  StartSoundCheck({"dl/a.wav", "dl/here.wav", "dl/b.wav", "dl/c.wav"});
  EXPECT_TRUE(console.Has("Checking sounds..."));
  EXPECT_TRUE(console.Has("Downloading sound/dl/a.wav [2 remaining files]..."));
  EXPECT_EQ(std::vector<std::string>{"download sound/dl/a.wav"}, TakeQueued());
  EXPECT_EQ(DLTYPE_SOUND, cls.downloadtype);

  ASSERT_EQ("", Parse(bvtest::DownloadBlock(3, 60, {1, 2, 3})));
  // The client still has the file open, and its three bytes may sit in the stdio buffer. Without
  // the flush the read below could find an empty file.
  std::fflush(cls.download);
  EXPECT_EQ((Bytes{1, 2, 3}), bv_files::Read("bv/sound/dl/a.tmp"));
  EXPECT_EQ(DL_BLOCKS, cls.downloadmethod);
  EXPECT_EQ(60, cls.downloadpercent);
  // A block below 100 percent is answered with a request for the next one.
  EXPECT_EQ(std::vector<std::string>{"nextdl"}, TakeQueued());

  // At 100 percent the temporary file takes its final name, and the request that goes out is for
  // the next missing sound, not another "nextdl".
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(2, 100, {4, 5})));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), bv_files::Read("bv/sound/dl/a.wav"));
  EXPECT_FALSE(bv_files::Exists("bv/sound/dl/a.tmp"));
  EXPECT_EQ(DL_IDLE, cls.downloadmethod);
  EXPECT_EQ(std::vector<std::string>{"download sound/dl/b.wav"}, TakeQueued());
  EXPECT_TRUE(console.Has("Downloading sound/dl/b.wav [1 remaining files]..."));

  // Refused by the server: the check goes on with the next file, and ends
  // by asking for the model list.
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(-1, 0)));
  EXPECT_TRUE(console.Has("File not found."));
  EXPECT_EQ(std::vector<std::string>{"download sound/dl/c.wav"}, TakeQueued());
  // Size 0 is not a refusal like -1: together with 100 percent it completes an empty file. No name
  // is left after it, so the model list is requested.
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(0, 100)));
  EXPECT_EQ(Bytes{}, bv_files::Read("bv/sound/dl/c.wav"));
  EXPECT_EQ(std::vector<std::string>{"modellist 7 0"}, TakeQueued());
}

TEST_F(DownloadTest, NamesOutsideTheGameDirectoryAreNeverAskedFor) {
  // Covers a climb at the start and in the middle of the path, an absolute path, a backslash, and
  // a drive letter with and without a slash.
  for (const char *name : {"../x.mdl", "progs/../../x.mdl", "/etc/x.mdl", "progs\\x.mdl", "c:/x.mdl",
                           "C:x.mdl"}) {
    // A fresh console for each name, so that the refusal of an earlier name cannot satisfy the
    // check.
    BvConsole console;
    // The result 1 tells the caller that there is nothing to wait for; a check that got 0 here
    // would stall on a file nobody requested.
    EXPECT_EQ(1, CL_CheckOrDownloadFile(name, 0)) << name;
    EXPECT_TRUE(Queued().empty()) << name;
    EXPECT_TRUE(console.Has("Refusing to download")) << name;
  }
  // The model check goes on as if the file were there.
  BvConsole console;
  StartSoundCheck({"../../evil.wav", "dl/next.wav"});
  EXPECT_TRUE(console.Has("Refusing to download a path with .."));
  EXPECT_EQ(std::vector<std::string>{"download sound/dl/next.wav"}, Queued());
}

TEST_F(DownloadTest, ChunksAreWrittenOnceInPlaceAndTheLastOneIsShort) {
  UseChunks();
  // 2500 bytes make chunks 0 and 1 of 1024 bytes and chunk 2 with the remaining 452.
  Bytes file = bv_files::Pattern(2500);
  StartSoundCheck({"dl/ch.wav"});
  TakeQueued();
  // Taken before the start message, which raises the number by one. The requests carry it as their
  // last value, after the chunk and the percentage.
  int number = cls.downloadnumber + 1;
  ASSERT_EQ("", Parse(bvtest::ChunkStart(2500, "sound/dl/ch.wav")));
  EXPECT_EQ(DL_BVCHUNKS, cls.downloadmethod);
  EXPECT_EQ(number, cls.downloadnumber);

  CL_RequestNextChunks();
  EXPECT_EQ(std::vector<std::string>{"nextdl 0 0 " + std::to_string(number)}, TakeUnreliable());

  // Out of order, one twice (the second copy holds other bytes and is not
  // written), and one a whole window ahead (dropped).
  Bytes other = bv_files::Pattern(2500, 9);
  ASSERT_EQ("", Parse(bvtest::Chunk(2, file)));
  ASSERT_EQ("", Parse(bvtest::Chunk(0, file)));
  ASSERT_EQ("", Parse(bvtest::Chunk(0, other)));
  ASSERT_EQ("", Parse(bvtest::Chunk(1025, other)));
  // Whole chunks are counted, also for the short last one: chunks 2 and 0 give 2048, while the
  // repeated and the dropped chunk add nothing.
  EXPECT_EQ(2 * 1024, cls.downloadreceived);
  // Chunk 0 moved the window to the first missing chunk, 1. Chunk 1025 is 1024 further on and so
  // just outside it.
  EXPECT_EQ(1, cls.downloadwindow);
  CL_RequestNextChunks();
  // The percentage is 2048 * 100 / 2500 = 81.92, cut to 81. Chunk 2 is here already, so 1 is the
  // one to ask for.
  EXPECT_EQ(std::vector<std::string>{"nextdl 1 81 " + std::to_string(number)}, TakeUnreliable());
  ASSERT_EQ("", Parse(bvtest::Chunk(1, file)));
  EXPECT_EQ(100, cls.downloadpercent);  // three chunks of 1024 for 2500 bytes

  // Nothing left: the request of -1 goes reliably and the file is renamed.
  CL_RequestNextChunks();
  EXPECT_TRUE(TakeUnreliable().empty());
  // The order matters: the server is told that the download is over before the sign-on goes on
  // with the model list.
  std::vector<std::string> last = {"nextdl -1 100 " + std::to_string(number), "modellist 7 0"};
  EXPECT_EQ(last, TakeQueued());
  EXPECT_EQ(file, bv_files::Read("bv/sound/dl/ch.wav"));
  EXPECT_FALSE(bv_files::Exists("bv/sound/dl/ch.tmp"));
  EXPECT_EQ(DL_IDLE, cls.downloadmethod);
}

TEST_F(DownloadTest, ChunkRequestsPerFrame) {
  // More than one request per frame needs "MVDSV" somewhere in the server's version. The cvar then
  // counts, held between 1 and 5: 9 gives 5, 0 gives 1 and 3 stays 3.
  struct row {
    const char *perframe, *version;
    int requests;
  } rows[] = {{"0", "", 1}, {"9", "", 1}, {"9", "MVDSV 0.33", 5}, {"0", "MVDSV", 1}, {"3", "x MVDSV", 3}};
  for (const row &r : rows) {
    UseChunks();
    StartSoundCheck({"dl/big.wav"});
    // A hundred chunks, so that the file does not run out before the largest number of requests is
    // reached.
    ASSERT_EQ("", Parse(bvtest::ChunkStart(100 * 1024, "sound/dl/big.wav")));
    Cvar_Assign("cl_chunksperframe", r.perframe);
    InfoStr_SetAny(cl.serverinfo, "*version", r.version, MAX_SERVERINFO_STRING);
    TakeUnreliable();
    CL_RequestNextChunks();
    std::vector<std::string> expect;
    // Nothing has been received, so the requests name consecutive chunks from 0, all at 0 percent.
    for (int i = 0; i < r.requests; i++)
      expect.push_back("nextdl " + std::to_string(i) + " 0 " + std::to_string(cls.downloadnumber));
    EXPECT_EQ(expect, TakeUnreliable()) << r.perframe << " " << r.version;
    CL_CloseConnection();
    // Puts cl_chunksperframe back to 5 and drops the chunk extension, which is why the loop turns
    // it on again for each row.
    SetUp();
  }
}

TEST_F(DownloadTest, ChunkedRefusalsAndTheRateAdjustment) {
  UseChunks();
  // With chunks negotiated, a negative size in the start message is a refusal and its value
  // selects the text shown.
  struct row {
    int size;
    const char *shown;  // nullptr: only a developer message
  } rows[] = {{-1, "Couldn't find file sound/dl/r.wav on the server"},
              {-2, "Server permissions deny downloading file sound/dl/r.wav"},
              {-3, nullptr}};
  for (const row &r : rows) {
    // The second name shows that a refusal ends only the one file: s.wav has to be requested next.
    StartSoundCheck({"dl/r.wav", "dl/s.wav"});
    TakeQueued();
    BvConsole console;
    ASSERT_EQ("", Parse(bvtest::ChunkStart(r.size, "sound/dl/r.wav")));
    if (r.shown) {
      EXPECT_TRUE(console.Has(r.shown)) << r.size;
    }
    EXPECT_FALSE(console.Has("shouldn't have been set"));
    EXPECT_EQ(std::vector<std::string>{"download sound/dl/s.wav"}, TakeQueued()) << r.size;
    CL_CloseConnection();
    SetUp();
    UseChunks();
  }

  // With the hack the rate is raised for the download and given back.
  Cvar_Assign("cl_downloadrate_hack", "1");
  Cvar_Assign("rate", "3000");
  StartSoundCheck({"dl/fast.wav"});
  // Ten bytes fit in one chunk, so the chunk below completes the file.
  ASSERT_EQ("", Parse(bvtest::ChunkStart(10, "sound/dl/fast.wav")));
  EXPECT_STREQ("250000", Cvar_TextByName("rate"));
  ASSERT_EQ("", Parse(bvtest::Chunk(0, bv_files::Pattern(10))));
  // The first call finds nothing left to request and finishes the file. The second one runs
  // without a download and must leave the restored rate and the finished file alone.
  CL_RequestNextChunks();
  CL_RequestNextChunks();
  EXPECT_STREQ("3000", Cvar_TextByName("rate"));
  EXPECT_EQ(bv_files::Pattern(10), bv_files::Read("bv/sound/dl/fast.wav"));
}

TEST_F(DownloadTest, OutOfBandChunksComeOnlyFromTheServerWithTheDownloadNumber) {
  UseChunks();
  StartSoundCheck({"dl/oob.wav"});
  ASSERT_EQ("", Parse(bvtest::ChunkStart(1500, "sound/dl/oob.wav")));
  Bytes file = bv_files::Pattern(1500);
  // Builds the out-of-band form: four 0xFF bytes, the print letter 'n', the text "\chunk", the
  // download number as a long, and then the same message that would come in sequence.
  auto oob = [&](int number, int chunk, const udpaddress &from) {
    Msg m;
    m.Raw("\xff\xff\xff\xffn\\chunk").Long(uint32_t(number)).Append(bvtest::Chunk(chunk, file));
    InjectPacket(m.bytes, from);
    CL_ConnectionlessPacket();
  };
  oob(cls.downloadnumber, 1, LoopbackAddress(27501));  // another host
  oob(cls.downloadnumber + 1, 1, peer);                // another download
  // Neither packet was counted: the first has the right number from another port, the second the
  // right sender with a number one too high.
  EXPECT_EQ(0, cls.downloadreceived);
  oob(cls.downloadnumber, 1, peer);
  oob(cls.downloadnumber, 0, peer);
  // Two whole chunks are counted, although chunk 1 holds just 1500 - 1024 = 476 bytes of the file.
  // The saved file must still be 1500 bytes long.
  EXPECT_EQ(2048, cls.downloadreceived);
  CL_RequestNextChunks();
  EXPECT_EQ(file, bv_files::Read("bv/sound/dl/oob.wav"));

  // A short print that begins like a chunk is printed.
  BvConsole console;
  Msg shortprint;
  // The 'n' is used up as the packet's kind; what follows it, backslash included, has to reach the
  // console.
  shortprint.Raw("\xff\xff\xff\xffn\\chunk is just text\n").Byte(0);
  InjectPacket(shortprint.bytes, peer);
  CL_ConnectionlessPacket();
  EXPECT_TRUE(console.Has("\\chunk is just text"));
}

TEST_F(DownloadTest, DamagedAndOversizedDownloadMessages) {
  const std::string bad = "CL_ParseServerMessage: Bad server message";
  StartSoundCheck({"dl/x.wav"});
  // A block longer than its packet, and a size the block form does not know.
  EXPECT_EQ(bad, Parse(Msg().Byte(41).Short(2000).Byte(10).Raw("short")));
  SetUp();
  StartSoundCheck({"dl/x.wav"});
  // The block form knows -1 as a missing file and -3 as a redirect. The value -2 has a meaning in
  // the chunked form alone.
  EXPECT_EQ("CL_ParseDownload: bad block size -2", Parse(bvtest::DownloadBlock(-2, 0)));

  // A chunk cut short, and chunks with no chunked download running.
  SetUp();
  UseChunks();
  StartSoundCheck({"dl/x.wav"});
  // The chunk number 0 is complete, but 14 bytes follow where a chunk needs 1024.
  EXPECT_EQ(bad, Parse(Msg().Byte(41).Long(0).Raw("not 1024 bytes")));
  ASSERT_EQ("", Parse(bvtest::Chunk(0, {})));  // no file open: dropped
  // Opened by hand to reach a state with a file open but no chunked download; with no file the
  // chunk would be dropped before the method is looked at.
  cls.download = std::fopen((BvBaseDir() / "bv/dl.tmp").c_str(), "wb");
  EXPECT_FATAL(Parse(bvtest::Chunk(0, {})), "Host_Error: cls.downloadmethod != DL_BVCHUNKS\n\n");
  if (cls.download) std::fclose(cls.download);  // the error closed the connection
  // Clears the pointer so that the SetUp and closing that follow cannot meet a file already
  // closed.
  cls.download = nullptr;
  std::filesystem::remove(BvBaseDir() / "bv/dl.tmp");

  // The largest size the message can hold: the chunk arithmetic does not
  // overflow, and a second start while it runs is fatal.
  SetUp();
  UseChunks();
  StartSoundCheck({"dl/huge.wav"});
  // 2147483647 bytes make 2097152 chunks. The last one, 2097151, begins at 2147482624, which fits
  // an int, but a full chunk from there ends at 2147483648, which does not.
  ASSERT_EQ("", Parse(bvtest::ChunkStart(0x7FFFFFFF, "sound/dl/huge.wav")));
  ASSERT_EQ("", Parse(bvtest::Chunk(2097151, bv_files::Pattern(0))));  // wholly ahead: dropped
  ASSERT_EQ("", Parse(bvtest::Chunk(0, bv_files::Pattern(1024))));
  // 1024 bytes of 2 GB round down to 0 percent, and the next request repeats that 0.
  EXPECT_EQ(0, cls.downloadpercent);
  CL_RequestNextChunks();
  EXPECT_EQ(std::vector<std::string>{"nextdl 1 0 " + std::to_string(cls.downloadnumber)},
            TakeUnreliable());
  EXPECT_FATAL(Parse(bvtest::ChunkStart(10, "other")), "Host_Error: Received second download - \"other\"\n\n");
}

TEST_F(DownloadTest, DownloadCommand) {
  cls.state = ca_idle;
  BvConsole console;
  Cmd_RunLine("download dl/one.dat", CmdOrigin_Local);
  EXPECT_TRUE(console.Has("Must be connected."));
  cls.state = ca_active;
  Cmd_RunLine("download", CmdOrigin_Local);
  EXPECT_TRUE(console.Has("Usage: download <datafile>"));

  Cmd_RunLine("download dl/sub/one.dat", CmdOrigin_Local);
  EXPECT_EQ(DLTYPE_SINGLE, cls.downloadtype);
  // Unlike the requests of the sound check, this one ends in a newline.
  EXPECT_EQ(std::vector<std::string>{"download dl/sub/one.dat\n"}, TakeQueued());
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(4, 50, {9, 8, 7, 6})));
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(1, 100, {5})));
  EXPECT_EQ((Bytes{9, 8, 7, 6, 5}), bv_files::Read("bv/dl/sub/one.dat"));
  // The one "nextdl" answers the block at 50 percent.
  EXPECT_EQ(std::vector<std::string>{"nextdl"}, TakeQueued());  // nothing follows a single file

  // A server's command text can run it too: no file outside the game
  // directory is opened or asked for.
  for (const char *name : {"../x.dat", "dl/../../x.dat", "/tmp/x.dat", "dl\\x.dat"}) {
    BvConsole refused;
    Cmd_RunLine((std::string("download ") + name).c_str(), CmdOrigin_Local);
    EXPECT_TRUE(refused.Has("Refusing to download")) << name;
    // The refusal has to come before the temporary file is opened, not just before the request is
    // sent.
    EXPECT_EQ(nullptr, cls.download) << name;
    EXPECT_TRUE(TakeQueued().empty()) << name;
  }
  // "../x.dat", seen from the game directory, would have landed here.
  EXPECT_FALSE(bv_files::Exists("x.dat"));
}

TEST_F(DownloadTest, RedirectedNamesMustExtendTheFinalName) {
  cls.http_redirects_allowed = 1;
  // The first name does not begin with sound/dl/w.wav at all. The other two do, but then climb out
  // of the folder, so comparing the beginning is not enough.
  for (const char *name : {"sound/dl/other.wav", "sound/dl/w.wav/../../x", "sound/dl/w.wav\\..\\x"}) {
    StartSoundCheck({"dl/w.wav", "dl/next.wav"});
    TakeQueued();
    BvConsole console;
    // A redirect is a block message of size -3 whose percentage is followed by two strings, the
    // address and the new name. The name is refused, so nothing is fetched from the address.
    ASSERT_EQ("", Parse(Msg().Byte(41).Short(-3).Byte(0).String("http://127.0.0.1:1/x").String(name)));
    EXPECT_TRUE(console.Has(std::string("Server tried to give a strange new name: ") + name)) << name;
    EXPECT_EQ(std::vector<std::string>{"download sound/dl/next.wav"}, TakeQueued()) << name;
    CL_CloseConnection();
    SetUp();
    cls.http_redirects_allowed = 1;
  }
}

TEST_F(DownloadTest, RedirectsAreFetchedOverHttp) {
  bvtest::HttpServer web;
  std::string body(3000, 'h');
  for (size_t i = 0; i < body.size(); i++) body[i] = char('a' + i % 26);
  web.responses["/dl/ok.wav"] = {200, body};
  // A 206 answer counts as success just as 200 does.
  web.responses["/dl/part.wav"] = {206, "part"};
  // Answers with 200 but breaks off early: the status alone must not turn a partial body into a
  // finished file.
  web.responses["/dl/cut.wav"] = {200, body, 1000};
  // An empty newname keeps the requested name, while "sound/dl/r.wav.new" is accepted because it
  // extends it. The file: address fails with status 0, as no HTTP answer ever came.
  struct row {
    std::string url, newname, shown, file;  // file: "" when none may be left
    Bytes content;
  } rows[] = {
      {web.Base() + "dl/ok.wav", "", "HTTP Download of sound/dl/r.wav completed", "bv/sound/dl/r.wav",
       Bytes(body.begin(), body.end())},
      {web.Base() + "dl/part.wav", "sound/dl/r.wav.new", "HTTP Download of sound/dl/r.wav.new completed",
       "bv/sound/dl/r.wav.new", Bytes{'p', 'a', 'r', 't'}},
      {web.Base() + "dl/none.wav", "", "HTTP download failed: 404", "", {}},
      {web.Base() + "dl/cut.wav", "", "HTTP download failed: 200", "", {}},
      {"file:///etc/hostname", "", "HTTP download failed: 0", "", {}},
  };
  for (const row &r : rows) {
    cls.http_redirects_allowed = 1;
    StartSoundCheck({"dl/r.wav"});
    TakeQueued();
    BvConsole console;
    ASSERT_EQ("", Parse(Msg().Byte(41).Short(-3).Byte(0).String(r.url).String(r.newname)));
    // The loop below waits for this pointer to become null, so a redirect that never started would
    // look like a finished one.
    ASSERT_NE(nullptr, cls.download) << r.url;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Server and client share this thread, so both must be given a turn in each round. The
    // deadline turns a stuck transfer into a failed test instead of a hang.
    while (cls.download && std::chrono::steady_clock::now() < end) {
      web.Pump();
      CL_HTTP_Frame();
    }
    EXPECT_TRUE(console.Has(r.shown)) << r.url << "\n" << console.Text();
    EXPECT_FALSE(bv_files::Exists("bv/sound/dl/r.tmp")) << r.url;
    if (r.file.empty())
      EXPECT_FALSE(bv_files::Exists("bv/sound/dl/r.wav")) << r.url;
    else
      EXPECT_EQ(r.content, bv_files::Read(r.file)) << r.url;
    // Failed or not, the sound check goes on after the transfer.
    EXPECT_EQ(std::vector<std::string>{"modellist 7 0"}, TakeQueued()) << r.url;
    CL_CloseConnection();
    // Also empties the test folders. Otherwise the r.wav of the first row would be found by the
    // next sound check and never be requested.
    SetUp();
    bv_files::RemoveTestFolders();
  }
}

TEST_F(DownloadTest, UploadsGoIn768BytePiecesAsTheServerAsks) {
  Bytes data = bv_files::Pattern(2000);
  // In this state an upload must not start and nothing may be queued; ca_active below is the state
  // that allows it.
  cls.state = ca_online;
  CL_StartUpload(data.data(), int(data.size()));
  EXPECT_FALSE(CL_IsUploading());
  EXPECT_EQ(0, cls.netchan.message.used);

  cls.state = ca_active;
  BvConsole console;
  CL_StartUpload(data.data(), int(data.size()));
  Bytes joined;
  std::vector<std::pair<int, int>> pieces;
  // CL_StartUpload queues the first piece itself and each "nextul" the following one. The third
  // "nextul" finds no data left and ends the upload.
  for (int round = 0; round < 3; round++) {
    const sizebuf &m = cls.netchan.message;
    ASSERT_GE(m.used, 4);
    ASSERT_EQ(clc_uploadblock, m.bytes[0]);
    // The size is stored low byte first: 768 arrives as the bytes 0 and 3. The percentage follows
    // it, and the data starts at byte 4.
    int size = m.bytes[1] | m.bytes[2] << 8;
    pieces.emplace_back(size, m.bytes[3]);
    ASSERT_EQ(4 + size, m.used);
    joined.insert(joined.end(), m.bytes + 4, m.bytes + 4 + size);
    // Emptied before "nextul", so that the next piece starts at byte 0 again.
    SZ_Reset(&cls.netchan.message);
    Cmd_RunLine("nextul", CmdOrigin_Local);
  }
  // 768 of 2000 bytes is 38.4 percent and 1536 is 76.8, both cut down; the last piece is 2000 -
  // 1536 = 464 bytes.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{768, 38}, {768, 76}, {464, 100}}), pieces);
  EXPECT_EQ(data, joined);
  EXPECT_TRUE(console.Has("Upload completed"));
  EXPECT_FALSE(CL_IsUploading());
  EXPECT_EQ(0, cls.netchan.message.used);  // "nextul" after the end sends nothing

  CL_StartUpload(data.data(), int(data.size()));
  Cmd_RunLine("stopul", CmdOrigin_Local);
  EXPECT_FALSE(CL_IsUploading());
}

TEST_F(DownloadTest, TheConsoleShowsTheRunningDownload) {
  EXPECT_STREQ("", Con_DownloadLine());
  StartSoundCheck({"dl/shown.wav"});
  ASSERT_EQ("", Parse(bvtest::DownloadBlock(3, 40, {1, 2, 3})));
  std::string line = Con_DownloadLine();
  // The folders are left out of the shown name. The bar runs from \x80 to \x82, with \x83 marking
  // the position.
  EXPECT_EQ(0u, line.find("shown.wav: \x80")) << line;
  size_t open = line.find('\x80'), mark = line.find('\x83'), close = line.find('\x82');
  ASSERT_NE(std::string::npos, mark);
  // The mark's offset is 40 percent of the cells between the two ends, rounded down.
  EXPECT_EQ((close - open - 1) * 40 / 100, mark - open - 1);
  EXPECT_EQ(" 40%", line.substr(close + 1));
  // Set by hand, since the rate appears in the line only once it is known.
  cls.downloadrate = 12.5f;
  line = Con_DownloadLine();
  EXPECT_EQ(" 40% (12.50KB/s)", line.substr(line.find('\x82') + 1));

  // A long name is cut to a third of the line.
  dstring_setstr(cls.downloadname, ("sound/dl/" + std::string(60, 'n') + ".wav").c_str());
  line = Con_DownloadLine();
  // The three dots count towards the third: a line of 60 characters would leave 17 letters and
  // "...".
  EXPECT_EQ(std::string(size_t(con_linewidth / 3 - 3), 'n') + "...: ", line.substr(0, line.find('\x80')));
}

}  // namespace
