// Demos: the .dem file's first line and records, the recording and playback
// commands, the message source of playback and the start-up demo loop.
#include "client/demo.h"

#include <cstring>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "render_sw/screen.h"

// The track line reads at most 12 characters before its newline.
static const int kTrackLineMax = 12;

// Reads the number before the first newline and leaves the stream at the first record. When the
// data runs out, c stays EOF, which still counts as a character, so the loop passes the limit and
// fails instead of running forever.
bool CL_ReadDemoTrack(demo_reader *demo, int32_t *track) {
  // Twelve digits overflow 32 bits: the sum is kept wider and narrowed once.
  int64_t value = 0;
  bool negative = false;
  // The newline is tested before the count, so twelve characters and a newline pass, while a
  // thirteenth character fails.
  for (int n = 0;;) {
    int c = demo->remaining > 0 ? std::fgetc(demo->file) : EOF;
    if (c != EOF) demo->remaining--;
    if (c == '\n') break;
    if (++n > kTrackLineMax) return false;
    if (c == '-')
      negative = true;
    else
      value = value * 10 + (c - '0');
  }
  // For "-1" and a newline, the sign sets the flag, the digit makes value 1, and this gives -1. A
  // bare newline gives 0.
  if (negative) value = -value;
  *track = static_cast<int32_t>(value);
  return true;
}

// Returns 1 for a record, 0 at the end of the data or when the record is cut short, and -1 for a
// length that cannot be accepted. The remaining count bounds each read along with the stream
// itself.
int CL_ReadDemoRecord(demo_reader *demo, sizebuf *buf, float angles[3]) {
  uint8_t head[16];
  // A record starts with 16 bytes: a 4-byte length and three 4-byte view angles, all
  // little-endian.
  if (demo->remaining < int64_t(sizeof head) || std::fread(head, 1, sizeof head, demo->file) != sizeof head)
    return 0;
  demo->remaining -= sizeof head;
  int32_t length;
  std::memcpy(&length, head, 4);
  length = FromLittleLong(length);
  // The length comes from the file, so it is checked before use: a negative one would turn into a
  // huge size_t in the read below, and one above the capacity would overrun the buffer. Zero is
  // accepted and gives an empty message.
  if (length < 0 || length > DEMO_MAX_MESSAGE || length > buf->capacity) return -1;
  for (int i = 0; i < 3; i++) {
    float f;
    std::memcpy(&f, head + 4 + 4 * i, 4);
    angles[i] = FromLittleFloat(f);
  }
  if (demo->remaining < length) return 0;
  if (std::fread(buf->bytes, 1, static_cast<size_t>(length), demo->file) != static_cast<size_t>(length)) return 0;
  demo->remaining -= length;
  // Set only after the whole body has arrived, so a short read leaves the old count in place.
  buf->used = length;
  return 1;
}

// Writes the layout that CL_ReadDemoRecord reads; a change to one must be made in the other. The
// flush hands each record to the system at once, so earlier messages do not wait in the stream's
// buffer.
void CL_WriteDemoRecord(FILE *file, const sizebuf *buf, const float angles[3]) {
  uint8_t head[16];
  int32_t length = FromLittleLong(buf->used);
  std::memcpy(head, &length, 4);
  for (int i = 0; i < 3; i++) {
    float f = FromLittleFloat(angles[i]);
    std::memcpy(head + 4 + 4 * i, &f, 4);
  }
  std::fwrite(head, 1, sizeof head, file);
  std::fwrite(buf->bytes, 1, static_cast<size_t>(buf->used), file);
  std::fflush(file);
}

// ---------------------------------------------------------------------------
// Recording and playback

// The demo being played; its stream is also cls.demofile.
static demo_reader demo_in;

// CL_FetchMessage calls this before the message is parsed; CL_StopRecording calls it for the
// closing record.
void CL_AppendDemoMessage() {
  CL_WriteDemoRecord(static_cast<FILE *>(cls.demofile), &net_message, cl.viewangles);
}

int CL_ReadDemoMessage() {
  // Pacing starts at signon 4. Until then records are handed out as fast as they are asked for, so
  // the connection stages do not wait on the clock.
  if (cls.signon == 4) {
    if (cls.timedemo) {
      // One record per frame; the clock starts with the frame after the
      // one that started the timedemo.
      if (host_frame_number == cls.td_lastframe) return 0;
      cls.td_lastframe = host_frame_number;
      if (host_frame_number == cls.td_startframe + 1) cls.td_starttime = static_cast<float>(host_realclock);
    } else if (cl.time <= cl.mtime[0]) {
      return 0;  // released at the recorded pace
    }
  }
  float angles[3];
  int result = CL_ReadDemoRecord(&demo_in, &net_message, angles);
  if (result == 0) {
    CL_EndDemoPlayback();
    return 0;
  }
  if (result < 0) {
    // Ends the demo loop before the error is raised, so that CL_PlayNextDemo does not go on to
    // another demo.
    cls.demonum = -1;
    Host_Error("Demo message > MAX_MSGLEN");
  }
  // The older angles must move to slot 1 before the new ones overwrite slot 0; CL_PlaceEntities
  // blends the view between the two.
  Vec3_Copy(cl.mviewangles[0], cl.mviewangles[1]);
  Vec3_Copy(angles, cl.mviewangles[0]);
  return 1;
}

static void CL_ReportTimedemo() {
  cls.timedemo = 0;
  // The starting frame is left out because the clock starts one frame later. Started at frame 100
  // and ended at 350, this counts 249 frames, which over 10 seconds prints 24.9 fps.
  int frames = host_frame_number - cls.td_startframe - 1;
  double seconds = host_realclock - cls.td_starttime;
  if (seconds == 0) seconds = 1;
  Con_PlainMessage("%i frames %5.1f seconds %5.1f fps\n", frames, seconds, frames / seconds);
}

// Does nothing when no demo plays, so it can be called again. The playback state is cleared before
// the timedemo report is printed.
void CL_EndDemoPlayback() {
  if (!cls.demoplayback) return;
  std::fclose(demo_in.file);
  demo_in = {};
  cls.demofile = nullptr;
  cls.demoplayback = 0;
  cls.state = ca_offline;
  if (cls.timedemo) CL_ReportTimedemo();
}

// Checks the arguments and the path before starting a map, and opens the file only once that map
// is online, so a failed start leaves no empty demo. Without a map, recording is armed here and
// the messages of the next connection fill the file.
void CL_Record_f() {
  if (cmd_origin != CmdOrigin_Local) return;
  int argc = Cmd_ArgCount();
  if (argc < 2 || argc > 4) {
    Con_PlainMessage("record <demoname> [<map> [cd track]]\n");
    return;
  }
  if (std::strstr(Cmd_Arg(1), "..")) {
    Con_PlainMessage("Relative pathnames are not allowed.\n");
    return;
  }
  if (argc == 2 && cls.state == ca_online) {
    Con_PlainMessage(
        "Can not record - already connected to server\nClient demo recording must be started before "
        "connecting\n");
    return;
  }
  int32_t track = -1;
  if (argc == 4) {
    track = Str_ToInt(Cmd_Arg(3));
    Con_PlainMessage("Forcing CD track to %i\n", track);
  }
  char path[FS_PATH_SIZE];
  if (!COM_GameDirPath(Cmd_Arg(1), ".dem", path)) {
    Con_PlainMessage("Demo name is too long.\n");
    return;
  }
  // A server's stuffed text runs as local text: only demo files are written.
  if (Str_DiffersNoCase(COM_FileExtension(path), "dem")) {
    Con_PlainMessage("Demo names must end in .dem.\n");
    return;
  }
  if (argc > 2) {
    const char *map = Cmd_Arg(2);
    // The name is placed between quotes in a command line, so one that cannot be quoted must not
    // get that far.
    if (!Cmd_IsQuotable(map)) {
      Con_PlainMessage("cannot find map %s\n", map);
      return;
    }
    char line[FS_PATH_SIZE + 16];
    Com_sprintf(line, sizeof line, "map \"%s\"", map);
    Cmd_RunLine(line, CmdOrigin_Local);
    if (cls.state != ca_online) return;
  }
  Con_PlainMessage("recording to %s.\n", path);
  FILE *file = std::fopen(path, "wb");
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open.\n");
    return;
  }
  cls.forcetrack = track;
  // This is the line CL_ReadDemoTrack parses. The longest 32-bit value, -2147483648, has 11
  // characters and stays within its limit of 12.
  std::fprintf(file, "%i\n", track);
  cls.demofile = file;
  cls.demorecording = 1;
}

void CL_Stop_f() {
  if (cmd_origin == CmdOrigin_Local) CL_StopRecording();
}

void CL_StopRecording() {
  if (!cls.demorecording) {
    Con_PlainMessage("Not recording a demo.\n");
    return;
  }
  // The demo ends with a disconnect message of its own. It is built in net_message, so whatever
  // that buffer held is lost.
  SZ_Reset(&net_message);
  MSG_PutByte(&net_message, svc_disconnect);
  CL_AppendDemoMessage();
  std::fclose(static_cast<FILE *>(cls.demofile));
  cls.demofile = nullptr;
  cls.demorecording = 0;
  Con_PlainMessage("Completed demo\n");
}

void CL_PlayDemo_f() {
  if (cmd_origin != CmdOrigin_Local) return;
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("play <demoname> : plays a demo\n");
    return;
  }
  // Leaves any server or earlier demo and sets signon to 0, so playback begins with the connection
  // stages.
  CL_CloseConnection();
  char name[FS_PATH_SIZE];
  // The bound leaves four bytes for ".dem" to be added.
  Str_AssignBounded(name, Cmd_Arg(1), sizeof name - 4);
  COM_EnsureExtension(name, sizeof name, ".dem");
  Con_PlainMessage("Playing demo from %s.\n", name);
  FILE *file;
  int length = COM_OpenStream(name, &file);
  if (!file) {
    Con_PlainMessage("ERROR: couldn't open %s.\n", name);
    // A demo that cannot be opened stops the start-up loop instead of letting it go round again.
    cls.demonum = -1;
    return;
  }
  demo_in = {file, length};
  int32_t track;
  if (!CL_ReadDemoTrack(&demo_in, &track)) {
    std::fclose(file);
    demo_in = {};
    cls.demonum = -1;
    Con_PlainMessage("ERROR: demo \"%s\" is invalid\n", name);
    return;
  }
  cls.forcetrack = track;
  cls.demofile = file;
  cls.demoplayback = 1;
  // Playback counts as online although there is no network connection; demoplayback is what sends
  // CL_FetchMessage to the file.
  cls.state = ca_online;
  key_dest = key_game;
}

void CL_TimeDemo_f() {
  if (cmd_origin != CmdOrigin_Local) return;
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("timedemo <demoname> : gets demo speeds\n");
    return;
  }
  // CL_PlayDemo_f reads the same command argument. The timing fields are set after it because
  // closing the old connection clears timedemo.
  CL_PlayDemo_f();
  if (!cls.demoplayback) return;
  cls.timedemo = 1;
  cls.td_startframe = host_frame_number;
  // No frame has this number, so the first timed read is not held back.
  cls.td_lastframe = -1;
}

void CL_PlayNextDemo() {
  if (cls.demonum == -1) return;
  // Goes back to the first name past the end of the table or at an empty entry: with three names
  // listed, number 3 is empty and becomes 0.
  if (cls.demonum < 0 || cls.demonum >= CL_DEMO_NAMES || !cls.demos[cls.demonum][0]) cls.demonum = 0;
  // startdemos found start-up demos disabled: the loop stops.
  if (!cls.demos[0][0] || startdemos_blocked) {
    if (Cvar_FloatByName("cl_demos") == 0 || COM_ArgIndex("-nodemo") || startdemos_blocked)
      Con_DevMessage(DEVFLAG_STANDARD, "Startup demos disabled.\n");
    else
      Con_PlainMessage("No demos listed with startdemos\n");
    cls.demonum = -1;
    CL_CloseConnection();
    return;
  }
  const char *name = cls.demos[cls.demonum++];
  SCR_LoadingBegin();
  // The name goes back through the command buffer as one argument.
  if (Cmd_IsQuotable(name)) {
    char line[CL_DEMO_NAME_SIZE + 16];
    Com_sprintf(line, sizeof line, "playdemo \"%s\"\n", name);
    Cbuf_AddText(line);
  }
}
