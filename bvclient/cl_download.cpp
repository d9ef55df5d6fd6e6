// Downloads and uploads of the internet client.  During sign-on every
// sound, model and skin the server lists is looked for in the game
// directories and each missing one is fetched before the client asks to
// enter the game: as acknowledged blocks, as numbered 1024-byte chunks
// requested several at a time, or over HTTP when the server redirects.  A
// file arrives under a temporary name and is renamed when complete.  The
// client also uploads a block of data (a screenshot) in 768-byte pieces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bvclient/bv_ents.h"
#include "bvclient/client.h"
#include "bvclient/protocol.h"
#include "bvclient/skin.h"
#include "bvclient/udp.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dstring.h"
#include "core/files.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/zone.h"
#include "render_sw/render.h"
#include "sim/model.h"
#include "sound/sound.h"

enum {
  CHUNK_SIZE = 1024,
  CHUNK_WINDOW = 1024,
  UPLOAD_PIECE = 768,
  RAISED_RATE = 250000,
};

static int CvarInt(const char *name) {
  cvar *v = Cvar_Lookup(name);
  return v ? v->integer : 0;
}

// ---------------------------------------------------------------------------
// names and paths

int CL_DownloadPath(const char *name, char *path, int size) {
  int n;
  if (!std::strncmp(name, "skins/", 6))
    n = std::snprintf(path, size_t(size), "%s/bv/%s", COM_BaseDirectory(), name);
  else
    n = std::snprintf(path, size_t(size), "%s/%s", game_dir, name);
  return n >= 0 && n < size;
}

// A name the server makes the client write must stay inside the game
// directory: no "..", no absolute path, no drive and no backslash.
static int CL_RefusedName(const char *name) {
  if (std::strstr(name, "..")) {
    Con_PlainMessage("Refusing to download a path with ..\n");
    return 1;
  }
  if (name[0] == '/' || std::strchr(name, '\\') || std::strchr(name, ':')) {
    Con_PlainMessage("Refusing to download %s: not a path inside the game directory\n", name);
    return 1;
  }
  return 0;
}

// The temporary name: the name up to its first "." and ".tmp".
static void CL_SetTempName(const char *name) {
  const char *dot = std::strchr(name, '.');
  size_t stem = dot ? size_t(dot - name) : std::strlen(name);
  dstring_setstrn(cls.downloadtempname, name, stem);
  dstring_addstr(cls.downloadtempname, ".tmp");
}

// ---------------------------------------------------------------------------
// the checks

int CL_CheckOrDownloadFile(const char *name, int count_only) {
  if (CL_RefusedName(name)) return 1;
  FILE *f = nullptr;
  if (COM_FindFile(name, nullptr, &f) >= 0) {
    if (f) std::fclose(f);
    return 1;
  }
  if (cls.demorecording) {
    Con_PlainMessage("Unable to download %s in record mode.\n", name);
    return 1;
  }
  if (cls.demoplayback) return 1;
  if (count_only) return 0;

  cls.downloadstarted++;
  dstring_setstr(cls.downloadname, name);
  if (cls.downloadmissing && cls.downloadstarted)
    Con_PlainMessage("Downloading %s [%d remaining files]...\n", name,
                     cls.downloadmissing - cls.downloadstarted);
  else
    Con_PlainMessage("Downloading %s...\n", name);
  CL_SetTempName(name);
  CL_StringCmd(1, "download %s", name);
  cls.downloadlistpos++;
  return 0;
}

// Runs one pass over a precache list from the list position: counting
// every missing file, or fetching until one is missing.  Returns 1 when the
// pass went through the whole list.
static int CL_CheckList(char (*names)[MAX_PRECACHE_NAME], int count, const char *prefix,
                        int count_first) {
  for (; cls.downloadlistpos < count && names[cls.downloadlistpos][0]; cls.downloadlistpos++) {
    const char *name = names[cls.downloadlistpos];
    if (name[0] == '*') continue;  // a brush model inside the map
    char file[MAX_PRECACHE_NAME + 8];
    std::snprintf(file, sizeof file, "%s%s", prefix, name);
    if (count_first) {
      if (!CL_CheckOrDownloadFile(file, 1)) cls.downloadmissing++;
    } else if (!CL_CheckOrDownloadFile(file, 0)) {
      return 0;
    }
  }
  return 1;
}

static void CL_BeginCheck(const char *text) {
  if (cls.downloadlistpos) return;
  Con_PlainMessage("%s", text);
  cls.downloadlistpos = 1;
  cls.downloadmissing = cls.downloadstarted = 0;
}

void Model_NextDownload(int count_first) {
  CL_BeginCheck("Checking models...\n");
  cls.downloadtype = DLTYPE_MODEL;
  if (!CL_CheckList(cl.model_name, MAX_MODELS, "", count_first)) return;
  if (count_first) {
    cls.downloadlistpos = 1;
    Model_NextDownload(0);
    return;
  }
  for (int i = 1; i < MAX_MODELS && cl.model_name[i][0]; i++) {
    cl.model_precache[i] = Mod_LoadByName(cl.model_name[i], 0);
    if (!cl.model_precache[i]) {
      Con_PlainMessage("\nThe required model file '%s' could not be found or downloaded.\n\n",
                       cl.model_name[i]);
      Con_PlainMessage(
          "You may need to download or purchase a %s client pack in order to play on this server.\n\n",
          COM_FileNamePart(game_dir));
      CL_CloseConnection();
      return;
    }
  }
  if (!cl.model_precache[1]) return;  // an empty list has no world to enter
  R_PrepareMap();
  Hunk_Check();
  CL_StringCmd(1, cl_text_prespawn, cl.servercount, int(cl.model_precache[1]->map_checksum));
}

void Sound_NextDownload(int count_first) {
  CL_BeginCheck("Checking sounds...\n");
  cls.downloadtype = DLTYPE_SOUND;
  if (CvarInt("allow_download_sounds") &&
      !CL_CheckList(cl.sound_name, MAX_SOUNDS, "sound/", count_first))
    return;
  if (count_first) {
    cls.downloadlistpos = 1;
    Sound_NextDownload(0);
    return;
  }
  for (int i = 1; i < MAX_SOUNDS && cl.sound_name[i][0]; i++)
    cl.sound_precache[i] = S_PrepareSound(cl.sound_name[i]);
  std::memset(cl.model_name, 0, sizeof cl.model_name);
  cl.spikeindex = cl.playerindex = cl.flagindex = -1;
  CL_StringCmd(1, cl_text_modellist, cl.servercount, 0);
}

void CL_SoundDownloadCheck() {
  cls.downloadlistpos = 0;
  Sound_NextDownload(1);
}

void CL_ModelDownloadCheck() {
  cls.downloadlistpos = 0;
  Model_NextDownload(1);
}

void CL_RequestNextDownload() {
  switch (cls.downloadtype) {
    case DLTYPE_MODEL:
      Model_NextDownload(0);
      break;
    case DLTYPE_SOUND:
      Sound_NextDownload(0);
      break;
    case DLTYPE_SKIN:
      Skin_NextDownload(0);
      break;
    case DLTYPE_SINGLE:
      break;
    default:
      Con_DevMessage(DEVFLAG_NET, "Unknown download type.\n");
  }
}

// ---------------------------------------------------------------------------
// the file

int CL_OpenDownloadFile(int skip, int noskip) {
  char path[FS_PATH_SIZE * 2];
  if (CL_DownloadPath(cls.downloadtempname->text, path, sizeof path)) {
    COM_MakeDirs(path);
    cls.download = std::fopen(path, "wb");
  }
  if (cls.download) return 1;
  if (!noskip) {
    if (skip > net_message.used - msg_getpos) {
      msg_getbad = 1;
      msg_getpos = net_message.used;
    } else if (skip > 0) {
      msg_getpos += skip;
    }
  }
  Con_PlainMessage("Failed to open %s\n", cls.downloadtempname->text);
  CL_FinishDownload(0);
  return 0;
}

void CL_FinishDownload(int rename) {
  if (cls.download) std::fclose(cls.download);
  cls.download = nullptr;
  if (rename && std::strcmp(cls.downloadtempname->text, cls.downloadname->text)) {
    char oldname[FS_PATH_SIZE * 2], newname[FS_PATH_SIZE * 2];
    if (CL_DownloadPath(cls.downloadtempname->text, oldname, sizeof oldname) &&
        CL_DownloadPath(cls.downloadname->text, newname, sizeof newname)) {
      Con_DevMessage(DEVFLAG_FILEIO, "oldn: %s\n", oldname);
      Con_DevMessage(DEVFLAG_FILEIO, "newn: %s\n", newname);
      int r = std::rename(oldname, newname);
      if (r) Con_PlainMessage("failed to rename. r: %i\n", r);
    }
  }
  cls.downloadpercent = 0;
  cls.downloadmethod = DL_IDLE;
  cvar *rate = Cvar_Lookup("rate");
  if (CvarInt("cl_downloadrate_hack") && rate && rate->number > 0 && cls.downloadsavedrate) {
    Con_DevMessage(DEVFLAG_NET, "Changing rate from %i to %i\n", cls.downloadraisedrate,
                   cls.downloadsavedrate);
    char text[16];
    std::snprintf(text, sizeof text, "%i", cls.downloadsavedrate);
    cls.downloadsavedrate = 0;  // restored once: a later change of the rate is the user's
    Cvar_Assign("rate", text);
  }
  if (cls.state != ca_idle) CL_RequestNextDownload();
}

void CL_AbandonTransfers() {
  CL_HTTP_StopDownload();
  if (cls.download || cls.downloadmethod != DL_IDLE) CL_FinishDownload(0);
  CL_StopUpload();
}

// ---------------------------------------------------------------------------
// the rate shown to the user

static double rate_window_start;
static int rate_window_bytes, rate_all_bytes;

void CL_ResetDownloadRate() {
  rate_window_start = host_realclock;
  rate_window_bytes = rate_all_bytes = 0;
  cls.downloadrate = 0;
}

void CL_DownloadRate(int bytes, int total) {
  rate_all_bytes += bytes;
  rate_window_bytes += bytes;
  if (host_realclock - rate_window_start < 1.0) return;
  cls.downloadrate = float(rate_window_bytes / 1024.0);
  Con_DevMessage(DEVFLAG_NET, "Rate: %4.2fKB/s, Downloaded %4.2fKB of %4.2fKB\n", cls.downloadrate,
                 rate_all_bytes / 1024.0, total / 1024.0);
  rate_window_start = host_realclock;
  rate_window_bytes = 0;
}

// ---------------------------------------------------------------------------
// blocks

static int CL_ChunkedFormAgreed() {
  return (cls.negotiated_extensions & PEXT_CHUNKEDDOWNLOADS) && !cls.http_redirects_allowed;
}

// The server's redirect to a web address, with an optional new final name
// that only extends the current one within its folder.
static void CL_ParseRedirect() {
  dstring_setstr(cls.downloadurl, MSG_GetString());
  char newname[1024];
  Str_AssignBounded(newname, MSG_GetString(), sizeof newname);
  if (msg_getbad) return;
  if (newname[0]) {
    size_t n = std::strlen(cls.downloadname->text);
    bool extends = !std::strncmp(newname, cls.downloadname->text, n) && !std::strchr(newname + n, '/');
    if (!extends || std::strchr(newname, '\\')) {
      Con_WarnMessage("Server tried to give a strange new name: %s\n", newname);
      CL_RequestNextDownload();
      return;
    }
    dstring_setstr(cls.downloadname, newname);
    if (cls.download) std::fclose(cls.download);
    cls.download = nullptr;
  }
  // The transfer starts once its file is open: a file that cannot be made
  // ends the download here, and nothing is fetched.
  if (cls.download || CL_OpenDownloadFile(0, 1)) CL_HTTP_StartDownload();
}

static void CL_ParseBlocks() {
  int size = MSG_GetShort();
  int percent = MSG_GetByte();
  if (msg_getbad) return;
  if (size > net_message.used - msg_getpos) {
    msg_getbad = 1;  // the block runs past the packet: a bad message
    return;
  }
  if (cls.demoplayback) {
    if (size > 0) msg_getpos += size;
    return;
  }
  if (size == -1) {
    Con_PlainMessage("File not found.\n");
    if (cls.download) {
      Con_PlainMessage("cls.download shouldn't have been set\n");
      std::fclose(cls.download);
      cls.download = nullptr;
    }
    CL_RequestNextDownload();
    return;
  }
  if (size == -3) {
    CL_ParseRedirect();
    return;
  }
  if (size < 0) Host_EndGame("CL_ParseDownload: bad block size %i", size);

  if (!cls.download) {
    CL_ResetDownloadRate();
    if (!CL_OpenDownloadFile(size, 0)) return;
  }
  cls.downloadmethod = DL_BLOCKS;
  if (size) std::fwrite(net_message.bytes + msg_getpos, 1, size_t(size), cls.download);
  msg_getpos += size;
  if (percent == 100) {
    CL_FinishDownload(1);
    return;
  }
  CL_DownloadRate(size, percent > 0 ? int(int64_t(rate_all_bytes + size) * 100 / percent) : 0);
  cls.downloadpercent = percent;
  CL_StringCmd(1, "nextdl");
}

// ---------------------------------------------------------------------------
// chunks

static int64_t CL_ChunkCount() { return (int64_t(cls.downloadsize) + CHUNK_SIZE - 1) / CHUNK_SIZE; }

static void CL_StartChunkedDownload(int size, const char *name) {
  if (cls.download) {
    if (size != -3) Con_PlainMessage("cls.download shouldn't have been set\n");
    std::fclose(cls.download);
    cls.download = nullptr;
  }
  if (cls.demoplayback) return;
  if (size < 0) {
    if (size == -3)
      Con_DevMessage(DEVFLAG_NET, "Server cancel downloading file %s\n", name);
    else if (size == -2)
      Con_PlainMessage("Server permissions deny downloading file %s\n", name);
    else
      Con_PlainMessage("Couldn't find file %s on the server\n", name);
    CL_FinishDownload(0);
    return;
  }
  if (cls.downloadmethod == DL_BVCHUNKS) Host_Error("Received second download - \"%s\"\n", name);
  if (!CL_OpenDownloadFile(0, 1)) return;
  if (CvarInt("cl_downloadrate_hack")) {
    cls.downloadsavedrate = CvarInt("rate");
    cls.downloadraisedrate = RAISED_RATE;
    Con_DevMessage(DEVFLAG_NET, "Changing rate from %i to %i\n", cls.downloadsavedrate, RAISED_RATE);
    char text[16];
    std::snprintf(text, sizeof text, "%i", RAISED_RATE);
    Cvar_Assign("rate", text);
  }
  cls.downloadnumber++;
  cls.downloadmethod = DL_BVCHUNKS;
  cls.downloadlastreq = -1;
  cls.downloadpercent = 0;
  cls.downloadsize = size;
  cls.downloadwindow = 0;
  cls.downloadreceived = 0;
  std::memset(cls.downloadchunks, 0, sizeof cls.downloadchunks);
  cls.downloadstarttime = host_realclock;
}

static void CL_ParseChunkData(int chunk) {
  uint8_t data[CHUNK_SIZE];
  MSG_GetData(data, CHUNK_SIZE);
  if (msg_getbad || !cls.download) return;
  if (cls.downloadmethod != DL_BVCHUNKS) Host_Error("cls.downloadmethod != DL_BVCHUNKS\n");
  if (cls.demoplayback) return;
  if (chunk < cls.downloadwindow || int64_t(chunk) >= int64_t(cls.downloadwindow) + CHUNK_WINDOW ||
      cls.downloadchunks[chunk & (CHUNK_WINDOW - 1)])
    return;
  cls.downloadreceived += CHUNK_SIZE;
  cls.downloadchunks[chunk & (CHUNK_WINDOW - 1)] = 1;
  while (cls.downloadchunks[cls.downloadwindow & (CHUNK_WINDOW - 1)]) {
    cls.downloadchunks[cls.downloadwindow & (CHUNK_WINDOW - 1)] = 0;
    cls.downloadwindow++;
  }
  int64_t offset = int64_t(chunk) * CHUNK_SIZE;
  int64_t count = int64_t(cls.downloadsize) - offset;
  if (count > CHUNK_SIZE) count = CHUNK_SIZE;
  if (count > 0 && !fseeko(cls.download, off_t(offset), SEEK_SET))
    std::fwrite(data, 1, size_t(count), cls.download);
  // Whole chunks are counted, so the last one can take the count past the
  // size; an empty file is whole from the start.
  int64_t percent = cls.downloadsize > 0 ? int64_t(cls.downloadreceived) * 100 / cls.downloadsize : 100;
  cls.downloadpercent = int(percent < 100 ? percent : 100);
  double seconds = host_realclock - cls.downloadstarttime;
  cls.downloadrate = seconds > 0 ? float((cls.downloadreceived / 1024) / seconds) : 0;
}

static void CL_ParseChunkedDownload() {
  int n = MSG_GetLong();
  if (msg_getbad) return;
  if (n < 0) {
    int size = MSG_GetLong();
    char name[1024];
    Str_AssignBounded(name, MSG_GetString(), sizeof name);
    if (msg_getbad) return;
    CL_StartChunkedDownload(size, name);
    return;
  }
  CL_ParseChunkData(n);
}

void CL_ParseDownload() {
  if (CL_ChunkedFormAgreed())
    CL_ParseChunkedDownload();
  else
    CL_ParseBlocks();
}

void CL_ParseChunk() {
  // Only the server may send chunks; anyone else could write into the file.
  if (cls.state == ca_idle || !UDP_SameAddress(net_last_sender, cls.netchan.peer)) {
    Con_DevMessage(DEVFLAG_NET, "%s: chunk from a host that is not the server\n",
                   NET_AddressText(net_last_sender));
    return;
  }
  msg_getpos = 11;  // after the 0xFFFFFFFF word, 'n' and "\chunk"
  if (MSG_GetLong() != cls.downloadnumber) {
    Con_DevMessage(DEVFLAG_NET, "Dropping OOB chunked message, out of sequence\n");
    return;
  }
  if (MSG_GetByte() != svc_download) {
    Con_DevMessage(DEVFLAG_NET, "Something wrong in OOB message and chunked download\n");
    return;
  }
  CL_ParseDownload();
}

// The next chunk to ask for: the first not received, after the last
// request, in the window; -1 when every chunk of the file has come.
static int CL_NextChunk() {
  if (cls.downloadmethod != DL_BVCHUNKS) Host_Error("download not initiated\n");
  int64_t chunks = CL_ChunkCount();
  int i = 0;
  int64_t found = -1;
  for (; i < CHUNK_WINDOW; i++) {
    int64_t c = int64_t(cls.downloadwindow) + ((cls.downloadlastreq + i + 1) & (CHUNK_WINDOW - 1));
    if (!cls.downloadchunks[c & (CHUNK_WINDOW - 1)] && c < chunks) {
      found = c;
      break;
    }
  }
  // Only the position in the window counts: kept below the window size.
  cls.downloadlastreq = (cls.downloadlastreq + i + 1) & (CHUNK_WINDOW - 1);
  return int(found);
}

void CL_RequestNextChunks() {
  if (cls.downloadmethod != DL_BVCHUNKS) return;
  int requests = 1;
  if (std::strstr(InfoStr_Get(cl.serverinfo, "*version"), "MVDSV")) {
    requests = CvarInt("cl_chunksperframe");
    if (requests < 1) requests = 1;
    if (requests > 5) requests = 5;
  }
  for (int i = 0; i < requests; i++) {
    int chunk = CL_NextChunk();
    if (chunk >= 0) {
      CL_StringCmd(0, "nextdl %d %d %d", chunk, cls.downloadpercent, cls.downloadnumber);
      continue;
    }
    CL_StringCmd(1, "nextdl %d %d %d", chunk, cls.downloadpercent, cls.downloadnumber);
    CL_FinishDownload(1);
    return;  // the download is over: no chunk is left to ask for
  }
}

// ---------------------------------------------------------------------------
// the "download" command

static void CL_Download_f() {
  if (cls.state == ca_idle) {
    Con_PlainMessage("Must be connected.\n");
    return;
  }
  if (Cmd_ArgCount() != 2) {
    Con_PlainMessage("Usage: download <datafile>\n");
    return;
  }
  // The names are kept below the game directory, as every download's are,
  // so that a chunked reply opens the same file; a server's command text
  // can run the command, so a name may not leave that directory.
  char path[FS_PATH_SIZE * 2];
  const char *name = Cmd_Arg(1);
  if (CL_RefusedName(name)) return;
  if (std::snprintf(path, sizeof path, "%s/%s", game_dir, name) >= int(sizeof path)) return;
  COM_MakeDirs(path);
  dstring_setstr(cls.downloadname, name);
  dstring_setstr(cls.downloadtempname, name);
  if (cls.download) std::fclose(cls.download);
  cls.download = std::fopen(path, "wb");
  if (!cls.download) {
    Con_PlainMessage("Failed to open %s\n", path);
    return;
  }
  cls.downloadtype = DLTYPE_SINGLE;
  CL_StringCmd(1, "download %s\n", name);
}

// ---------------------------------------------------------------------------
// uploads

static uint8_t *upload_data;
static int upload_size, upload_sent;

void CL_StopUpload() {
  std::free(upload_data);
  upload_data = nullptr;
  upload_size = upload_sent = 0;
}

int CL_IsUploading() { return upload_data != nullptr; }

void CL_NextUpload() {
  if (!upload_data) return;
  int piece = upload_size - upload_sent;
  if (piece > UPLOAD_PIECE) piece = UPLOAD_PIECE;
  int percent = int(int64_t(upload_sent + piece) * 100 / (upload_size ? upload_size : 1));
  sizebuf *out = &cls.netchan.message;
  MSG_PutByte(out, clc_uploadblock);
  MSG_PutShort(out, piece);
  MSG_PutByte(out, percent);
  SZ_Append(out, upload_data + upload_sent, piece);
  Con_DevMessage(DEVFLAG_NET, "UPLOAD: %6d: %d written\n", upload_sent, piece);
  upload_sent += piece;
  if (upload_sent != upload_size) return;
  Con_PlainMessage("Upload completed\n");
  CL_StopUpload();
}

void CL_StartUpload(const uint8_t *data, int size) {
  if ((cls.state != ca_signon && cls.state != ca_active) || size < 0) return;
  CL_StopUpload();
  Con_DevMessage(DEVFLAG_NET, "Upload starting of %d...\n", size);
  upload_data = static_cast<uint8_t *>(std::malloc(size_t(size) + 1));
  if (!upload_data) return;
  if (size) std::memcpy(upload_data, data, size_t(size));
  upload_size = size;
  upload_sent = 0;
  CL_NextUpload();
}

void CL_RegisterDownloadCommands() {
  Cmd_AddCommand("download", CL_Download_f);
  Cmd_AddCommand("nextul", CL_NextUpload);
  Cmd_AddCommand("stopul", CL_StopUpload);
}
