// CD audio: the disc's audio tracks played by the CD-ROM drive through the
// DOS CD-ROM extensions (device requests over real-mode interrupt 2Fh), the
// music volume on the drive's audio channels, the end of a track noticed by
// polling, and the console command cd.
#include "sound/cdaudio.h"

#include <strings.h>

#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/host.h"
#include "render_sw/r_client.h"
#include "sound/snd_local.h"

namespace {
enum { kMaxTracks = 100, kHeaderBytes = 26, kBlockBytes = 11 };
enum : uint16_t { kStatusError = 0x8000, kStatusBusy = 0x0200 };
enum : uint8_t {
  kIoctlInput = 3,
  kIoctlOutput = 12,
  kPlayAudio = 132,
  kStopAudio = 133,
  kResumeAudio = 136,
};

struct TrackInfo {
  // Minute in bits 16 to 23, second in bits 8 to 15, frame in bits 0 to 7.
  uint32_t start;  // Red Book
  int32_t length;  // frames
  int32_t data;    // 0x40 data, 0 audio, -1 refused
};

// All state of the player; CDAudio_Forget puts it back to these defaults. The tracks array is
// indexed by the disc's own track number, and its entries between lowest and highest count while
// valid is set.
struct CdState {
  int32_t initialised, enabled = 1, mediacheck;
  // CDAudio_Halt copies playing to wasplaying, which is what allows CDAudio_Continue to resume.
  int32_t playing, wasplaying, looping;
  uint8_t track, volume;
  double lastpoll, lastcheck;
  uint8_t drive, firstdrive, numdrives, drives[32];
  uint8_t remap[256];
  int32_t valid;
  uint8_t lowest, highest;
  uint32_t leadout;
  TrackInfo tracks[kMaxTracks];
  // One allocation: block points into it just past the header, so only header is freed.
  uint8_t *header, *block;        // the 37-byte conventional-memory block
  uint16_t header_seg, header_off, block_seg, block_off;
} cd;

// Joins bytes low first, which suits fields at odd offsets such as cd.block + 3. Bytes 20 02 01 00
// in hex give 0x00010220.
uint32_t Get32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// A fresh request header: length 13, subunit 0, the command, status 0.
void NewHeader(uint8_t command) {
  std::memset(cd.header, 0, kHeaderBytes);
  cd.header[0] = 13;
  cd.header[2] = command;
}

// Sends the request in the header to the drive; the status word.
uint16_t Send() {
  dos_realregs &r = dos_sharedregs;
  // The registers are shared by all interrupt calls here, so values left by an earlier one must be
  // cleared.
  std::memset(&r, 0, sizeof r);
  r.eax = 0x1510;
  r.ecx = cd.drive;
  r.es = cd.header_seg;
  r.ebx = cd.header_off;
  dos_realint(0x2F);
  // The status comes back in the header in conventional memory, not in a register.
  return uint16_t(cd.header[3] | cd.header[4] << 8);
}

// An IOCTL request whose transfer block is already filled.
uint16_t Ioctl(uint8_t command, uint16_t count) {
  // NewHeader wipes the header, so it has to come before the transfer address (offset, then
  // segment) and the byte count.
  NewHeader(command);
  Put16(cd.header + 14, cd.block_off);
  Put16(cd.header + 16, cd.block_seg);
  Put16(cd.header + 18, count);
  return Send();
}
// Clears the block before the request, so bytes the driver leaves alone read as zero. The answer
// stays in cd.block until the next request overwrites it.
uint16_t IoctlCode(uint8_t command, uint16_t count, uint8_t code) {
  std::memset(cd.block, 0, kBlockBytes);
  cd.block[0] = code;
  return Ioctl(command, count);
}

// bgmvolume * 255, truncated; held to -1..256 first so that no value
// overflows the conversion.
int RawVolume() {
  float v = Cvar_FloatByName("bgmvolume") * 255;
  // Written as a negation so that NaN also ends up as -1. For ordinary values, 0.5 gives 127 and
  // 1.2 gives 306, held to 256.
  if (!(v > -1)) return -1;
  return v > 256 ? 256 : int(v);
}

// bgmvolume as a drive volume, written back to 0 or 1 when out of range.
int ClampedVolume() {
  // Writing the variable back lets CDAudio_Poll settle: a bgmvolume of 2 reads as 256, is set to 1
  // and applied as 255, and the next poll reads 255, equal to cd.volume. Without that the volume
  // would be sent again on each poll.
  int v = RawVolume();
  if (v < 0) {
    Cvar_AssignNumber("bgmvolume", 0);
    v = 0;
  } else if (v > 255) {
    Cvar_AssignNumber("bgmvolume", 1);
    v = 255;
  }
  return v;
}

void Reset() {
  for (int i = 0; i < 256; i++) cd.remap[i] = uint8_t(i);
  IoctlCode(kIoctlOutput, 1, 2);
  CDAudio_GetAudioDiskInfo();
}

void Eject() {
  IoctlCode(kIoctlOutput, 1, 0);
  // Blocks playing until the disc information has been read again.
  cd.valid = 0;
}

void Info() {
  Con_PlainMessage("%u tracks\n", unsigned(cd.highest - cd.lowest + 1));
  for (int n = cd.lowest; n <= cd.highest; n++) {
    // A start of 0x00021000 prints as 2:16. A refused track has data -1 and so is listed as data.
    uint32_t start = cd.tracks[n].start;
    Con_PlainMessage("Track %2u: %s at %2u:%02u\n", unsigned(n),
                     cd.tracks[n].data ? "data " : "music", unsigned(start >> 16 & 0xFF),
                     unsigned(start >> 8 & 0xFF));
  }
  if (cd.playing)
    Con_PlainMessage("Currently %s track %u\n", cd.looping ? "looping" : "playing",
                     unsigned(cd.track));
  Con_PlainMessage("Volume is %u\n", unsigned(cd.volume));
  Con_PlainMessage("Status %04x\n", unsigned(IoctlCode(kIoctlInput, 2, 9)));
}

void CD_f() {
  if (Cmd_ArgCount() < 2) return;
  const char *word = Cmd_Arg(1);
  auto is = [word](const char *name) { return strcasecmp(word, name) == 0; };
  if (is("on")) {
    cd.enabled = 1;
    return;
  }
  if (is("off")) {
    // CDAudio_Halt does nothing while disabled, so the stop must be sent before enabled is
    // cleared. For the same reason the reset branch sets enabled first.
    if (cd.playing) CDAudio_Halt();
    cd.enabled = 0;
    return;
  }
  if (is("reset")) {
    cd.enabled = 1;
    if (cd.playing) CDAudio_Halt();
    Reset();
    return;
  }
  if (is("remap")) {
    int count = Cmd_ArgCount() - 2;
    if (count <= 0) {
      for (int n = 1; n < 256; n++)
        if (cd.remap[n] != n) Con_PlainMessage("  %u -> %u\n", unsigned(n), unsigned(cd.remap[n]));
      return;
    }
    // Arguments fill the map from track 1: "cd remap 5 6" sends track 1 to 5 and track 2 to 6.
    // Entry 0 is left alone, and arguments beyond 255 are ignored.
    for (int k = 1; k <= count && k < 256; k++) cd.remap[k] = uint8_t(Str_ToInt(Cmd_Arg(k + 1)));
    return;
  }
  // Unknown words are dropped before the disc test, so they print nothing even with no disc in.
  static const char *const kNeedDisc[] = {"play", "loop", "stop", "pause", "resume", "eject", "info"};
  bool known = false;
  for (const char *name : kNeedDisc) known = known || is(name);
  if (!known) return;
  if (!cd.valid) {
    Con_PlainMessage("No CD in player.\n");
    return;
  }
  if (is("play")) {
    CDAudio_Play(uint8_t(Str_ToInt(Cmd_Arg(2))), 0);
  } else if (is("loop")) {
    CDAudio_Play(uint8_t(Str_ToInt(Cmd_Arg(2))), 1);
  } else if (is("stop")) {
    CDAudio_Halt();
  } else if (is("pause")) {
    CDAudio_Suspend();
  } else if (is("resume")) {
    CDAudio_Continue();
  } else if (is("eject")) {
    if (cd.playing) CDAudio_Halt();
    Eject();
  } else {
    Info();
  }
}

// The -cddev argument's drive number, or -1 when it is not a drive letter
// alone, with ':', or with ':' and one slash.
int CddevDrive(const char *arg) {
  // "d", "D:" and "d:/" all give 3; an empty argument fails the letter test. Setting bit 0x20
  // folds capitals to small letters.
  size_t n = std::strlen(arg);
  char c = arg[0];
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!letter || n > 3) return -1;
  if (n >= 2 && arg[1] != ':') return -1;
  if (n == 3 && arg[2] != '\\' && arg[2] != '/') return -1;
  return (c | 0x20) - 'a';
}
}  // namespace

uint32_t CDAudio_RedBookToFrames(uint32_t redbook) {
  // A minute is 60 * 75 = 4500 frames. For 0x00021000 that is 2 * 4500 + 16 * 75 = 10200.
  return (redbook >> 16 & 0xFF) * 4500 + (redbook >> 8 & 0xFF) * 75 + (redbook & 0xFF);
}

// Returns 0x40 for data, 0 for audio and -1 on a drive error, in which case *start is not written.
// CDAudio_Play refuses any nonzero result.
int CDAudio_GetAudioTrackInfo(uint8_t track, uint32_t *start) {
  std::memset(cd.block, 0, kBlockBytes);
  cd.block[0] = 11;
  cd.block[1] = track;
  uint16_t status = Ioctl(kIoctlInput, 7);
  if (status & kStatusError) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_GetAudioTrackInfo %04x\n", unsigned(status));
    return -1;
  }
  *start = Get32(cd.block + 2);
  return cd.block[6] & 0x40;
}

int CDAudio_GetAudioDiskInfo() {
  uint16_t status = IoctlCode(kIoctlInput, 7, 10);
  if (status & kStatusError) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_GetAudioDiskInfo %04x\n", unsigned(status));
    return -1;
  }
  // Copied out now because the track queries below reuse cd.block.
  uint8_t lowest = cd.block[1], highest = cd.block[2];
  uint32_t leadout = Get32(cd.block + 3);
  // The track table holds tracks 0 to 99: later tracks are not used.
  if (highest >= kMaxTracks) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_GetAudioDiskInfo: tracks above %d ignored\n",
                   kMaxTracks - 1);
    highest = kMaxTracks - 1;
  }
  // Also catches a disc whose first track lies beyond the table, since highest has been lowered by
  // then.
  if (lowest > highest) {
    cd.valid = 0;
    return -1;
  }
  cd.valid = 1;
  cd.lowest = lowest;
  cd.highest = highest;
  cd.leadout = leadout;
  for (int n = lowest; n <= highest; n++) {
    TrackInfo &t = cd.tracks[n];
    // A refused track leaves the start unwritten, so zero keeps the length sums below defined.
    t.start = 0;
    t.data = CDAudio_GetAudioTrackInfo(uint8_t(n), &t.start);
  }
  // A second loop, because each length needs the start of the following track; the last one runs
  // to the lead-out. Starts at frames 10200 and 24700 give a length of 14500.
  for (int n = lowest; n <= highest; n++) {
    uint32_t end = n < highest ? cd.tracks[n + 1].start : leadout;
    cd.tracks[n].length =
        int32_t(CDAudio_RedBookToFrames(end)) - int32_t(CDAudio_RedBookToFrames(cd.tracks[n].start));
  }
  return 0;
}

int CDAudio_MediaChange() {
  IoctlCode(kIoctlInput, 2, 9);
  // Read as a signed byte, so 0xFF becomes -1, the value CDAudio_Poll takes as a changed disc.
  return int8_t(cd.block[1]);
}

// Expects v in 0..255, since it is cut to a byte. Each call sends level 0 first and the wanted
// level second.
void CDAudio_ApplyVolume(int v) {
  if (!cd.initialised || !cd.enabled) return;
  for (int pass = 0; pass < 2; pass++) {
    uint8_t level = pass ? uint8_t(v) : 0;
    std::memset(cd.block, 0, kBlockBytes);
    cd.block[0] = 3;
    // After the code byte come four pairs of channel and level, 9 bytes in all. Channels 0 and 1
    // carry the level; 2 and 3 stay at zero.
    for (int ch = 0; ch < 4; ch++) {
      cd.block[1 + 2 * ch] = uint8_t(ch);
      cd.block[2 + 2 * ch] = ch < 2 ? level : 0;
    }
    Ioctl(kIoctlOutput, 9);
  }
  cd.volume = uint8_t(v);
}

int CDAudio_Play(uint8_t track, int looping) {
  if (!cd.initialised || !cd.enabled || !cd.valid) return 0;
  // Mapped before the comparison below, because cd.track holds the mapped number.
  track = cd.remap[track];
  if (cd.playing) {
    // A request for the track already playing lets it run on, and its looping setting stays as it
    // was.
    if (cd.track == track) return cd.playing;
    CDAudio_Halt();
  }
  cd.looping = looping;
  // A bad track or a data track ends the play: the table has nothing for
  // it to send.
  if (track < cd.lowest || track > cd.highest) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_Play: Bad track number %u.\n", unsigned(track));
    return 0;
  }
  cd.track = track;
  if (cd.tracks[track].data) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_Play: Can not play data.\n");
    return 0;
  }
  // Set before the play request, so the track starts at the current volume.
  CDAudio_ApplyVolume(ClampedVolume());
  NewHeader(kPlayAudio);
  cd.header[13] = 1;
  // The start goes out in its packed Red Book form, the length as a plain frame count.
  Put32(cd.header + 14, cd.tracks[track].start);
  Put32(cd.header + 18, uint32_t(cd.tracks[track].length));
  if (Send() & kStatusError) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_Play: track %u failed\n", unsigned(track));
    // After a failed request the track table is no longer relied on; further plays return 0 until
    // the disc information is read successfully.
    cd.valid = 0;
    cd.playing = 0;
    return 0;
  }
  cd.playing = 1;
  return 1;
}

void CDAudio_Halt() {
  if (!cd.initialised || !cd.enabled) return;
  NewHeader(kStopAudio);
  Send();
  // A second halt finds playing at 0 and clears wasplaying, so "cd pause" followed by "cd stop"
  // leaves nothing to resume.
  cd.wasplaying = cd.playing;
  cd.playing = 0;
}

void CDAudio_Suspend() { CDAudio_Halt(); }

void CDAudio_Continue() {
  // Resumes only what the last halt interrupted; cd.track and cd.looping still describe it.
  if (!cd.initialised || !cd.enabled || !cd.valid || !cd.wasplaying) return;
  NewHeader(kResumeAudio);
  Send();
  cd.playing = 1;
}

int CDAudio_Init() {
  // The early failures leave initialised at 0, which makes playing, halting, volume changes and
  // polling return at once.
  if (CL_ServerOnly() || COM_ArgIndex("-nocdaudio") || COM_ArgIndex("-nocd")) return -1;
  if (COM_ArgIndex("-cdmediacheck")) cd.mediacheck = 1;

  dos_realregs &r = dos_sharedregs;
  std::memset(&r, 0, sizeof r);
  r.eax = 0x1500;
  dos_realint(0x2F);
  if ((r.ebx & 0xFFFF) == 0) {
    Con_PlainMessage("MSCDEX not loaded, CD Audio is disabled.\n");
    return -1;
  }
  // Both results must be taken before the registers are cleared for the next call.
  cd.numdrives = uint8_t(r.ebx);
  cd.firstdrive = cd.drive = uint8_t(r.ecx);

  std::memset(&r, 0, sizeof r);
  r.eax = 0x150C;
  dos_realint(0x2F);
  if ((r.ebx & 0xFFFF) == 0) {
    Con_PlainMessage("%s: MSCDEX version 2.00 or later required.\n", "CDAudio_Init");
    return -1;
  }

  std::memset(cd.drives, 0, sizeof cd.drives);
  // The real-mode interrupt needs a buffer it can address by segment and offset, so the list is
  // fetched into DOS memory and then copied.
  uint8_t *list = static_cast<uint8_t *>(dos_getmemory(int(sizeof cd.drives)));
  bool listed = false;
  if (list) {
    std::memset(list, 0, sizeof cd.drives);
    uint32_t linear = dos_linearaddr(list);
    std::memset(&r, 0, sizeof r);
    r.eax = 0x150D;
    // Splits the linear address into paragraph and remainder: 0x12345 becomes segment 0x1234,
    // offset 5.
    r.es = uint16_t(linear >> 4);
    r.ebx = linear & 15;
    if (!dos_realint(0x2F)) {
      // Limits the copy to the 32 bytes of cd.drives, however many drives are reported.
      size_t n = cd.numdrives < sizeof cd.drives ? cd.numdrives : sizeof cd.drives;
      std::memcpy(cd.drives, list, n);
      listed = true;
    }
    dos_freememory(list);
  }
  // Without a list, the first drive from the installation check is still known and used.
  if (!listed) {
    cd.drives[0] = cd.firstdrive;
    Con_PlainMessage("CDAudio_Init: Couldn't get available CD drive letters\n");
  }
  Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio_Init: %u CD-ROM drive(s) available:",
                 unsigned(cd.numdrives));
  for (size_t i = 0; i < sizeof cd.drives && cd.drives[i]; i++)
    Con_DevMessage(DEVFLAG_CDAUDIO, " %c", 'A' + cd.drives[i]);
  Con_DevMessage(DEVFLAG_CDAUDIO, ".\n");

  int at = COM_ArgIndex("-cddev");
  // A -cddev that ends the command line has no value and is ignored.
  if (at && at + 1 < com_argcount) {
    int number = CddevDrive(com_argvalues[at + 1]);
    bool ok = number >= 0;
    if (ok) {
      std::memset(&r, 0, sizeof r);
      // Asks the extensions whether this drive is theirs; a zero low word in eax means it is not.
      r.eax = 0x150B;
      r.ecx = uint32_t(number);
      dos_realint(0x2F);
      if ((r.eax & 0xFFFF) == 0) {
        Con_PlainMessage("%c: is not a CDROM drive\n", 'A' + number);
        ok = false;
      }
    }
    if (!ok) {
      Con_PlainMessage("Invalid argument to -cddev\n");
      return -1;
    }
    cd.drive = uint8_t(number);
  }
  Con_PlainMessage("CDAudio_Init: Using CD-ROM drive %c:\n", 'A' + cd.drive);

  cd.header = static_cast<uint8_t *>(dos_getmemory(kHeaderBytes + kBlockBytes));
  if (!cd.header) {
    Con_DevMessage(DEVFLAG_CDAUDIO, "%s: Unable to allocate low memory.\n", "CDAudio_Init");
    return -1;
  }
  // Header and block get separate segment and offset pairs below, as each is passed to the driver
  // by its own address.
  cd.block = cd.header + kHeaderBytes;
  uint32_t linear = dos_linearaddr(cd.header);
  cd.header_seg = uint16_t(linear >> 4);
  cd.header_off = uint16_t(linear & 15);
  cd.block_seg = uint16_t((linear + kHeaderBytes) >> 4);
  cd.block_off = uint16_t((linear + kHeaderBytes) & 15);

  for (int i = 0; i < 256; i++) cd.remap[i] = uint8_t(i);
  // Must be set before CDAudio_ApplyVolume, which returns at once otherwise.
  cd.initialised = 1;
  CDAudio_ApplyVolume(255);
  if (CDAudio_GetAudioDiskInfo()) {
    Con_PlainMessage("CDAudio_Init: No CD in player.\n");
    // A missing disc is not a failure: the command is still added, so "cd reset" can enable the
    // player and read a disc put in later.
    cd.enabled = 0;
  }
  Cmd_AddCommand("cd", CD_f);
  Con_PlainMessage("CD Audio Initialized\n");
  return 0;
}

void CDAudio_Poll() {
  if (!cd.initialised || !cd.enabled) return;
  // Limits drive requests to four a second, however often the host calls.
  if (host_realclock - cd.lastpoll < 0.25) return;
  cd.lastpoll = host_realclock;
  if (cd.mediacheck) {
    if (host_realclock - cd.lastcheck < 5.0) return;
    cd.lastcheck = host_realclock;
    if (CDAudio_MediaChange() == -1) {
      Con_DevMessage(DEVFLAG_CDAUDIO, "CDAudio: media changed\n");
      // The old track is gone with its disc, so no stop is sent. Reading the new disc sets valid
      // again if it succeeds.
      cd.playing = cd.wasplaying = 0;
      cd.valid = 0;
      CDAudio_GetAudioDiskInfo();
      return;
    }
  }
  if (RawVolume() != cd.volume) CDAudio_ApplyVolume(ClampedVolume());
  if (cd.playing) {
    if (IoctlCode(kIoctlInput, 11, 15) & kStatusBusy) return;
    // Cleared before the replay, since CDAudio_Play would otherwise take the same track as still
    // playing and return without a request.
    cd.playing = 0;
    if (cd.looping) CDAudio_Play(cd.track, cd.looping);
  }
}

// Stops the drive and leaves its volume at full. It needs the request memory, so it has to run
// before CDAudio_Forget.
void CDAudio_Teardown() {
  if (!cd.initialised) return;
  CDAudio_Halt();
  CDAudio_ApplyVolume(255);
}

void CDAudio_Forget() {
  if (cd.header) dos_freememory(cd.header);
  // Nulls the pointers too, so a second call frees nothing, and CDAudio_Init can start afresh.
  cd = CdState{};
}
