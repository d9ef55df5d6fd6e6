// Demos of the internet client: writing the .bvd records, the synthetic
// sign-on packets a recording begins with, playback through the packet
// reading of a live game with its pacing, timedemos, the demo commands and
// the demo loop.  A demo file is outside input: a record that breaks off
// ends playback, a record that cannot be right ends it with a message.
#include "bvclient/cl_demo.h"

#include <cmath>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/dstring.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"

namespace {

// The demo being played: its stream and the bytes left of it (a demo in a
// pack ends with its entry).
struct demo_reader {
  FILE *file;
  int64_t remaining;
};
demo_reader demo_in;

// Demo times beyond this (about 31 years of client time) or below 0 would
// stall the frame clock they are copied into.
constexpr double kLatestDemoTime = 1e9;

// ---- writing ---------------------------------------------------------------

void PutLE(uint8_t *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

void PutFloatLE(uint8_t *p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutLE(p, v, 4);
}

uint32_t GetLE(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

float GetFloatLE(const uint8_t *p) {
  uint32_t v = GetLE(p, 4);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// The time and type that begin every record.
void WriteRecordHead(uint8_t type) {
  uint8_t head[5];
  PutFloatLE(head, float(host_realclock));
  head[4] = type;
  std::fwrite(head, 1, sizeof head, cls.demofile);
}

void WriteLong(int32_t v) {
  uint8_t b[4];
  PutLE(b, uint32_t(v), 4);
  std::fwrite(b, 1, 4, cls.demofile);
}

}  // namespace

void CL_WriteDemoCmd(const clientframe *frame) {
  if (!cls.demorecording || !cls.demofile) return;
  const movecmd &c = frame->cmd;
  uint8_t rec[DEMO_CMD_SIZE] = {};
  rec[0] = c.msec;  // then three zero bytes
  for (int i = 0; i < 3; i++) PutFloatLE(rec + 4 + 4 * i, c.angles[i]);
  PutLE(rec + 16, uint16_t(c.forward), 2);
  PutLE(rec + 18, uint16_t(c.side), 2);
  PutLE(rec + 20, uint16_t(c.up), 2);
  rec[22] = c.buttons;
  rec[23] = c.impulse;
  for (int i = 0; i < 3; i++) PutFloatLE(rec + 24 + 4 * i, cl.viewangles[i]);
  WriteRecordHead(DEMO_CMD);
  std::fwrite(rec, 1, sizeof rec, cls.demofile);
  std::fflush(cls.demofile);
}

void CL_WriteDemoMessage(const sizebuf *message) {
  if (!cls.demorecording || !cls.demofile) return;
  WriteRecordHead(DEMO_PACKET);
  WriteLong(message->used);
  std::fwrite(message->bytes, 1, size_t(message->used), cls.demofile);
  std::fflush(cls.demofile);
}

void CL_WriteRecordDemoMessage(const sizebuf *message, int sequence) {
  if (!cls.demorecording || !cls.demofile) return;
  WriteRecordHead(DEMO_PACKET);
  WriteLong(message->used + 8);
  WriteLong(sequence);
  WriteLong(sequence);
  std::fwrite(message->bytes, 1, size_t(message->used), cls.demofile);
  std::fflush(cls.demofile);
}

void CL_WriteSetDemoMessage() {
  if (!cls.demorecording || !cls.demofile) return;
  WriteRecordHead(DEMO_SEQUENCES);
  WriteLong(cls.netchan.outgoing_sequence);
  WriteLong(cls.netchan.incoming_sequence);
  std::fflush(cls.demofile);
}

// ---- the synthetic sign-on ---------------------------------------------------

namespace {

// The packets of the start-up state, numbered 1, 2, 3, ...
struct signon_writer {
  uint8_t data[DEMO_SIGNON_PAYLOAD];
  sizebuf buf;
  int sequence = 1;

  signon_writer() { SZ_Init(&buf, data, sizeof data, 0); }

  void Flush() {
    if (!buf.used) return;
    CL_WriteRecordDemoMessage(&buf, sequence++);
    SZ_Reset(&buf);
  }
  // Past half a packet the contents go.
  void FlushWhenFull() {
    if (buf.used > DEMO_SIGNON_FLUSH) Flush();
  }
  // Makes room for a message of the given size (a long user-information
  // or server-information text must not overflow the packet).
  void Room(int bytes) {
    if (buf.used + bytes > buf.capacity) Flush();
  }
  // Coordinates and angles in the sizes the recorded server data agrees.
  void Coord(float v) {
    if (msg_coordsize == 4)
      MSG_PutFloat(&buf, v);
    else
      MSG_PutCoord(&buf, v);
  }
  void Angle(float v) {
    if (msg_anglesize == 2)
      MSG_PutAngle16(&buf, v);
    else
      MSG_PutAngle(&buf, v);
  }
};

int StringSize(const char *s) { return int(std::strlen(s)) + 1; }

void WriteServerData(signon_writer &w) {
  sizebuf *b = &w.buf;
  MSG_PutByte(b, svc_serverdata);
  // The agreed extensions go with it, so that playback reads the recorded
  // packets (coordinate sizes, entity deltas) as they were sent.
  if (cls.negotiated_extensions) {
    MSG_PutLong(b, int(PROTOCOL_EXTENSION_TAG));
    MSG_PutLong(b, int(cls.negotiated_extensions));
  }
  MSG_PutLong(b, PROTOCOL_VERSION);
  MSG_PutLong(b, cl.servercount);
  MSG_PutString(b, COM_FileNamePart(game_dir));
  MSG_PutByte(b, cl.spectator ? (cl.playernum | 0x80) : cl.playernum);
  MSG_PutString(b, cl.levelname);
  const float *params = &cl.movevars.gravity;
  for (int i = 0; i < 10; i++) MSG_PutFloat(b, params[i]);
  MSG_PutByte(b, svc_cdtrack);
  MSG_PutByte(b, 0);

  char text[MAX_SERVERINFO_STRING + 32];
  Com_sprintf(text, sizeof text, "fullserverinfo \"%s\"\n", cl.serverinfo);
  if (b->used + 1 + StringSize(text) <= b->capacity) {
    MSG_PutByte(b, svc_stufftext);
    MSG_PutString(b, text);
    w.Flush();
    return;
  }
  // Too long for one packet: the pairs one by one.
  w.Flush();
  const char *s = cl.serverinfo;
  while (*s == '\\') {
    char key[MAX_SERVERINFO_STRING], value[MAX_SERVERINFO_STRING];
    size_t n = std::strcspn(++s, "\\");
    Str_AssignBounded(key, s, n + 1);
    s += n;
    if (*s != '\\') break;
    n = std::strcspn(++s, "\\");
    Str_AssignBounded(value, s, n + 1);
    s += n;
    w.Room(1 + StringSize(key) + StringSize(value));
    MSG_PutByte(b, svc_serverinfo);
    MSG_PutString(b, key);
    MSG_PutString(b, value);
    w.FlushWhenFull();
  }
  w.Flush();
}

// A name list in packets: each ends with an empty name and the position to
// continue from; the last one with 0.
void WriteNameList(signon_writer &w, int svc, const char (*names)[MAX_PRECACHE_NAME], int count) {
  sizebuf *b = &w.buf;
  auto begin = [&](int start) {
    // Starts beyond a byte need the doubled model list.
    if (start > 255 && svc == svc_modellist) {
      MSG_PutByte(b, svc_fte_modellistshort);
      MSG_PutShort(b, start);
    } else {
      MSG_PutByte(b, svc);
      MSG_PutByte(b, start);
    }
  };
  begin(0);
  for (int i = 1; i < count && names[i][0]; i++) {
    MSG_PutString(b, names[i]);
    if (b->used > DEMO_SIGNON_FLUSH) {
      MSG_PutByte(b, 0);
      MSG_PutByte(b, i - 1);
      w.Flush();
      begin(i);
    }
  }
  if (b->used) {
    MSG_PutByte(b, 0);
    MSG_PutByte(b, 0);
    w.Flush();
  }
}

int ModelNumber(const model *m) {
  if (!m) return 0;
  for (int i = 1; i < MAX_MODELS; i++)
    if (cl.model_precache[i] == m) return i;
  return 0;
}

bool BaselineSet(const netentity &e) {
  static const netentity zero = {};
  return e.number || e.flags || e.modelindex || e.frame || e.colormap || e.skin_index ||
         e.effects || std::memcmp(e.origin, zero.origin, sizeof e.origin) ||
         std::memcmp(e.angles, zero.angles, sizeof e.angles);
}

void WriteEntities(signon_writer &w) {
  sizebuf *b = &w.buf;
  for (int i = 0; i < cl.num_statics; i++) {
    const render_entity &e = cl.static_entities[i];
    MSG_PutByte(b, svc_spawnstatic);
    MSG_PutByte(b, ModelNumber(e.model));
    MSG_PutByte(b, e.frame);
    MSG_PutByte(b, 0);
    MSG_PutByte(b, e.skinnum);
    for (int k = 0; k < 3; k++) {
      w.Coord(e.origin[k]);
      w.Angle(e.angles[k]);
    }
    w.FlushWhenFull();
  }
  for (int n = 0; n < MAX_EDICTS; n++) {
    const netentity &e = cl.baselines[n];
    if (!BaselineSet(e)) continue;
    MSG_PutByte(b, svc_spawnbaseline);
    MSG_PutShort(b, n);
    MSG_PutByte(b, e.modelindex);
    MSG_PutByte(b, e.frame);
    MSG_PutByte(b, e.colormap);
    MSG_PutByte(b, e.skin_index);
    for (int k = 0; k < 3; k++) {
      w.Coord(e.origin[k]);
      w.Angle(e.angles[k]);
    }
    w.FlushWhenFull();
  }
}

void WritePlayersAndLevel(signon_writer &w) {
  sizebuf *b = &w.buf;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    const playerslot &p = cl.players[i];
    w.Room(3 + 3 + 2 + 5 + 6 + StringSize(p.userinfo));
    MSG_PutByte(b, svc_updatefrags);
    MSG_PutByte(b, i);
    MSG_PutShort(b, p.frags);
    MSG_PutByte(b, svc_updateping);
    MSG_PutByte(b, i);
    MSG_PutShort(b, p.ping);
    MSG_PutByte(b, svc_updatepl);
    MSG_PutByte(b, i);
    MSG_PutByte(b, p.pl);
    MSG_PutByte(b, svc_updateentertime);
    MSG_PutByte(b, i);
    MSG_PutFloat(b, float(host_realclock - p.entertime));
    MSG_PutByte(b, svc_updateuserinfo);
    MSG_PutByte(b, i);
    MSG_PutLong(b, p.userid);
    MSG_PutString(b, p.userinfo);
    w.FlushWhenFull();
  }
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
    MSG_PutByte(b, svc_lightstyle);
    MSG_PutByte(b, i);
    MSG_PutString(b, cl_lightstyle[i].map);
    w.FlushWhenFull();
  }
  for (int i = 0; i < MAX_CL_STATS; i++) {
    MSG_PutByte(b, svc_updatestatlong);
    MSG_PutByte(b, i);
    MSG_PutLong(b, cl.stats[i]);
    w.FlushWhenFull();
  }
}

// The start-up state as packets a playback parses like the server's.
void WriteSignonState() {
  signon_writer w;
  WriteServerData(w);
  WriteNameList(w, svc_soundlist, cl.sound_name, MAX_SOUNDS);
  WriteNameList(w, svc_modellist, cl.model_name, MAX_MODELS);
  WriteEntities(w);
  char spawn[32];
  Com_sprintf(spawn, sizeof spawn, "cmd spawn %i 0\n", cl.servercount);
  MSG_PutByte(&w.buf, svc_stufftext);
  MSG_PutString(&w.buf, spawn);
  w.Flush();
  WritePlayersAndLevel(w);
  w.Room(7);
  MSG_PutByte(&w.buf, svc_stufftext);
  MSG_PutString(&w.buf, "skins\n");
  w.Flush();
  CL_WriteSetDemoMessage();
}

// Opens game-directory/name (".bvd" added when it has no extension) for
// writing.  A server's command text can run "record": the name must stay
// inside the game directory and the file must be a demo.
bool OpenDemoForWriting(const char *name) {
  if (std::strstr(name, "..") || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return false;
  }
  char path[FS_PATH_SIZE];
  if (!COM_GameDirPath(name, ".bvd", path)) {
    Con_PlainMessage("ERROR: couldn't open.\n");
    return false;
  }
  if (Str_DiffersNoCase(COM_FileExtension(path), "bvd")) {
    Con_PlainMessage("Demo names must end in .bvd.\n");
    return false;
  }
  FILE *file = std::fopen(path, "wb");
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open.\n");
    return false;
  }
  Con_PlainMessage("recording to %s.\n", path);
  cls.demofile = file;
  cls.demorecording = 1;
  return true;
}

// ---- commands --------------------------------------------------------------

void CL_Record_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("record <demoname>\n");
    return;
  }
  if (cls.state != ca_active) {
    Con_PlainMessage("You must be connected to record.\n");
    return;
  }
  if (cls.demorecording) CL_StopRecording();
  if (OpenDemoForWriting(Cmd_Arg(1))) WriteSignonState();
}

void CL_ReRecord_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("rerecord <demoname>\n");
    return;
  }
  if (!cls.servername->text || !cls.servername->text[0]) {
    Con_PlainMessage("No server to reconnect to...\n");
    return;
  }
  if (cls.demorecording) CL_StopRecording();
  // Closing the connection stops a recording: the new one opens after it.
  CL_CloseConnection();
  if (!OpenDemoForWriting(Cmd_Arg(1))) return;
  cls.connect_time = 0;
  CL_CheckForResend();
}

void CL_Stop_f() {
  if (!cls.demorecording) {
    Con_PlainMessage("Not recording a demo.\n");
    return;
  }
  CL_StopRecording();
}

void CL_PlayDemo_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("play <demoname> : plays a demo\n");
    return;
  }
  CL_CloseConnection();
  char name[FS_PATH_SIZE];
  Str_AssignBounded(name, Cmd_Arg(1), sizeof name - 4);
  COM_EnsureExtension(name, sizeof name, ".bvd");
  Con_PlainMessage("Playing demo from %s.\n", name);
  FILE *file = nullptr;
  int length = COM_OpenStream(name, &file);
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open %s.\n", name);
    cls.demonum = -1;
    return;
  }
  demo_in = {file, length};
  cls.demoplayback = 1;
  cls.state = ca_demoload;
  Chan_Open(&cls.netchan, net_last_sender, 0);
  host_realclock = 0;
}

void CL_TimeDemo_f() {
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("timedemo <demoname> : gets demo speeds\n");
    return;
  }
  CL_PlayDemo_f();
  if (cls.state != ca_demoload) return;
  cls.timedemo = 1;
  cls.td_starttime = 0;
  cls.td_startframe = host_frame_number;
  cls.td_lastframe = -1;
}

// ---- playback --------------------------------------------------------------

bool ReadDemo(void *out, int64_t n) {
  if (demo_in.remaining < n || std::fread(out, 1, size_t(n), demo_in.file) != size_t(n)) return false;
  demo_in.remaining -= n;
  return true;
}

// The time just read is read again next time.
void UnreadTime() {
  std::fseek(demo_in.file, -4, SEEK_CUR);
  demo_in.remaining += 4;
}

void CorruptedDemo() {
  Con_PlainMessage("Corrupted demo.\n");
  CL_EndDemoPlayback();
}

// The command of a type 0 record into the frame of the outgoing sequence.
void PlayDemoCmd(const uint8_t *rec, float demotime) {
  msgchannel &chan = cls.netchan;
  clientframe &f = cl.frames[chan.outgoing_sequence & UPDATE_MASK];
  movecmd &c = f.cmd;
  c = movecmd{};
  c.msec = rec[0];
  for (int i = 0; i < 3; i++) c.angles[i] = GetFloatLE(rec + 4 + 4 * i);
  c.forward = int16_t(GetLE(rec + 16, 2));
  c.side = int16_t(GetLE(rec + 18, 2));
  c.up = int16_t(GetLE(rec + 20, 2));
  c.buttons = rec[22];
  c.impulse = rec[23];
  chan.outgoing_sequence++;
  f.senttime = demotime;
  f.receivedtime = -1;
  for (int i = 0; i < 3; i++) cl.viewangles[i] = GetFloatLE(rec + 24 + 4 * i);
}

// The next packet of the demo, paced by the recorded times: 1 with it in
// net_message, 0 when it is not due yet or playback ended.  Command and
// sequence records are taken on the way.
int CL_GetDemoMessage() {
  for (;;) {
    uint8_t head[4];
    if (!ReadDemo(head, 4)) {
      CL_EndDemoPlayback();
      return 0;
    }
    float demotime = GetFloatLE(head);
    if (!std::isfinite(demotime) || demotime < 0 || demotime > kLatestDemoTime) {
      CorruptedDemo();
      return 0;
    }
    if (cls.timedemo) {
      // One recorded frame per host frame.
      if (cls.td_lastframe < 0) cls.td_lastframe = demotime;
      if (demotime > cls.td_lastframe) {
        cls.td_lastframe = demotime;
        UnreadTime();
        return 0;
      }
      if (!cls.td_starttime && cls.state == ca_active) {
        cls.td_starttime = Sys_Seconds();
        cls.td_startframe = host_frame_number;
      }
      host_realclock = demotime;
    } else if (!cl.paused && cls.state >= ca_signon) {
      if (host_realclock + 1.0 < demotime) {
        host_realclock = demotime - 1.0;  // a gap in the recording is skipped
        UnreadTime();
        return 0;
      }
      if (host_realclock < demotime) {
        UnreadTime();
        return 0;
      }
    } else {
      host_realclock = demotime;
    }
    if (cls.state == ca_idle) Host_Error("CL_GetDemoMessage: cls.state != ca_active");

    uint8_t type;
    if (!ReadDemo(&type, 1)) {
      CL_EndDemoPlayback();
      return 0;
    }
    switch (type) {
      case DEMO_CMD: {
        uint8_t rec[DEMO_CMD_SIZE];
        if (!ReadDemo(rec, sizeof rec)) {
          CL_EndDemoPlayback();
          return 0;
        }
        PlayDemoCmd(rec, demotime);
        continue;  // the packet buffer is not read again
      }
      case DEMO_PACKET: {
        uint8_t b[4];
        if (!ReadDemo(b, 4)) {
          CL_EndDemoPlayback();
          return 0;
        }
        int32_t length = int32_t(GetLE(b, 4));
        if (length > MAX_MSGLEN) Host_EndGame("Demo message > MAX_MSGLEN");
        if (length < 0) {
          CorruptedDemo();
          return 0;
        }
        if (!ReadDemo(net_message.bytes, length)) {
          CL_EndDemoPlayback();
          return 0;
        }
        net_message.used = length;
        return 1;
      }
      case DEMO_SEQUENCES: {
        uint8_t b[8];
        if (!ReadDemo(b, 8)) {
          CL_EndDemoPlayback();
          return 0;
        }
        cls.netchan.outgoing_sequence = int32_t(GetLE(b, 4));
        cls.netchan.incoming_sequence = int32_t(GetLE(b + 4, 4));
        continue;
      }
      default:
        CorruptedDemo();
        return 0;
    }
  }
}

}  // namespace

int CL_GetMessage() {
  if (cls.demoplayback) return CL_GetDemoMessage();
  int length = NET_GetPacket();
  if (length && cls.demorecording) CL_WriteDemoMessage(&net_message);
  return length;
}

void CL_StopRecording() {
  if (!cls.demorecording) return;
  uint8_t data[16];
  sizebuf end;
  SZ_Init(&end, data, sizeof data, 0);
  MSG_PutLong(&end, -1);
  MSG_PutByte(&end, svc_disconnect);
  MSG_PutString(&end, "EndOfDemo");
  CL_WriteDemoMessage(&end);
  std::fclose(cls.demofile);
  cls.demofile = nullptr;
  cls.demorecording = 0;
  Con_PlainMessage("Completed demo\n");
}

void CL_ReportTimedemo() {
  cls.timedemo = 0;
  int frames = host_frame_number - cls.td_startframe - 1;
  double seconds = Sys_Seconds() - cls.td_starttime;
  if (seconds == 0) seconds = 1;
  Con_PlainMessage("%i frames %5.1f seconds %5.1f fps\n", frames, seconds, frames / seconds);
}

void CL_EndDemoPlayback() {
  if (!cls.demoplayback) return;
  if (demo_in.file) std::fclose(demo_in.file);
  demo_in = {};
  cls.state = ca_idle;
  cls.demoplayback = 0;
  if (cls.timedemo) CL_ReportTimedemo();
}

void CL_PlayNextDemo() {
  if (cls.demonum == -1) return;
  if (cls.demonum < 0 || cls.demonum >= MAX_DEMOS || !cls.demos[cls.demonum][0]) {
    cls.demonum = 0;
    if (!cls.demos[0][0]) {
      cls.demonum = -1;
      return;
    }
  }
  char line[MAX_DEMONAME + 16];
  Com_sprintf(line, sizeof line, "playdemo %s", cls.demos[cls.demonum]);
  Cbuf_PrependText(line);
  cls.demonum++;
}

void CL_StopDemoLoop() { cls.demonum = -1; }

int CL_DemoLoopIndex() { return cls.demonum; }

void CL_SetDemoLoopIndex(int index) { cls.demonum = index; }

void CL_RegisterDemoCommands() {
  cls.demonum = -1;
  Cmd_AddCommand("record", CL_Record_f);
  Cmd_AddCommand("rerecord", CL_ReRecord_f);
  Cmd_AddCommand("stop", CL_Stop_f);
  Cmd_AddCommand("playdemo", CL_PlayDemo_f);
  Cmd_AddCommand("timedemo", CL_TimeDemo_f);
}
