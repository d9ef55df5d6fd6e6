// INT 2Fh AX=15xxh, the CD-ROM extension, with one drive (D:) whose disc
// is a folder of track files (STANDIN_CDROM=<folder>).  Track 1 is data
// (track01.* or 300 frames long); track02.wav, track03.wav, ... are the
// audio tracks, numbered without gaps, each as long as its sound in frames
// of 1/75 s.  Without the setting no extension answers.
//
// Device requests (AX=1510h, CX=drive, ES:BX=request header) answer in
// the header's status word: bit 8 done, bit 9 busy (audio is playing),
// bit 15 error with the error code in the low byte.  Play time follows the
// stand-in clock: the position moves 75 frames a second and play ends at
// the end of the range.  While it plays, the drive feeds the host audio
// output with the track files' samples from the play position, each output
// side taking the input channel its channel control names at volume / 255.
#include "platform/dos/cdrom.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/realmode.h"
#include "platform/host/audio.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"

namespace {
enum { kDrive = 3, kVersion = 0x0215, kFramesPerSecond = 75, kFirstStart = 150 };
enum : uint16_t {
  kDone = 0x0100,
  kBusy = 0x0200,
  kError = 0x8000,
  kErrUnknownUnit = 0x01,
  kErrNotReady = 0x02,
  kErrUnknownCommand = 0x03,
  kErrSectorNotFound = 0x08,
  kErrGeneral = 0x0C,
};

struct Track {
  uint32_t start;   // absolute frame (minute * 4500 + second * 75 + frame)
  uint32_t length;  // frames
  bool data;
};

// A track file's sound: where its samples are and their format.
struct TrackSound {
  FILE *file = nullptr;
  long data = 0;           // offset of the first sample
  uint64_t samples = 0;    // frames of sound
  audio_format format{};   // as stored
};

// The samples being played: the next frame of the track's sound and the
// stand-in time at which it plays.
struct Playback {
  int track = -1;  // index into tracks; -1: none
  uint64_t next = 0, end = 0;  // frames of the track's sound
  uint64_t base = 0, tick = 0;  // frame base of the sound plays at tick
  TrackSound sound;
};

struct Drive {
  std::string folder;         // the disc's folder as loaded
  std::vector<Track> tracks;  // tracks[0] is track 1
  uint32_t leadout = 0;
  bool door_open = false, locked = false, changed = false;
  bool playing = false, paused = false;
  uint32_t play_from = 0, play_end = 0;  // range being played
  uint64_t play_tick = 0;                // clock when play_from was current
  uint8_t volume[4] = {255, 255, 0, 0};
  uint8_t channel[4] = {0, 1, 2, 3};
  Playback out;
} drive;

cdrom_hooks hooks;
std::vector<cdrom_request> request_log;

// A track file's sound, or a null file when it is not a RIFF WAV of 8- or
// 16-bit PCM in one or two channels.
TrackSound OpenSound(const std::string &path) {
  TrackSound t;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return t;
  uint8_t head[12];
  uint32_t rate = 0, align = 0, channels = 0, bits = 0;
  if (std::fread(head, 1, 12, f) == 12 && !std::memcmp(head, "RIFF", 4) &&
      !std::memcmp(head + 8, "WAVE", 4)) {
    uint8_t chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | uint32_t(chunk[7]) << 24;
      if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
        uint8_t fmt[16];
        if (std::fread(fmt, 1, 16, f) != 16) break;
        channels = fmt[2] | fmt[3] << 8;
        rate = fmt[4] | fmt[5] << 8 | fmt[6] << 16 | uint32_t(fmt[7]) << 24;
        align = fmt[12] | fmt[13] << 8;
        bits = fmt[14] | fmt[15] << 8;
        size -= 16;
      } else if (!std::memcmp(chunk, "data", 4)) {
        bool pcm = (channels == 1 || channels == 2) && (bits == 8 || bits == 16) &&
                   align == channels * bits / 8 && rate > 0 && rate <= 1000000;
        if (pcm) {
          t.file = f;
          t.data = std::ftell(f);
          t.samples = size / align;
          t.format = audio_format{int(rate), int(channels), int(bits)};
          return t;
        }
        break;
      }
      if (std::fseek(f, long(size + (size & 1)), SEEK_CUR) != 0) break;
    }
  }
  std::fclose(f);
  return t;
}

void CloseSound(TrackSound &t) {
  if (t.file) std::fclose(t.file);
  t = TrackSound{};
}

// A track file's length in frames of 1/75 s, or 0 when it is not one.
uint32_t WavFrames(const std::string &path) {
  TrackSound t = OpenSound(path);
  if (!t.file) return 0;
  uint64_t rate = uint64_t(t.format.rate);
  uint32_t frames = uint32_t(std::min<uint64_t>((t.samples * kFramesPerSecond + rate - 1) / rate,
                                                UINT32_MAX / 2));
  CloseSound(t);
  return frames;
}

// Track 1's length: its file in 2048-byte sectors, at least 4 seconds.
uint32_t DataFrames(const std::string &folder) {
  uint32_t frames = 4 * kFramesPerSecond;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir)) {
      if (std::strncmp(e->d_name, "track01.", 8) != 0) continue;
      if (FILE *f = std::fopen((folder + "/" + e->d_name).c_str(), "rb")) {
        if (std::fseek(f, 0, SEEK_END) == 0) {
          long size = std::ftell(f);
          if (size > 0 && uint32_t(size / 2048) > frames) frames = uint32_t(size / 2048);
        }
        std::fclose(f);
      }
      break;
    }
    closedir(dir);
  }
  return frames;
}

std::string TrackPath(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/track%02d.wav", number);
  return drive.folder + name;
}

void StopSound() {
  CloseSound(drive.out.sound);
  drive.out = Playback{};
}

void LoadDisc(const std::string &folder) {
  StopSound();
  drive.folder = folder;
  drive.tracks.clear();
  drive.playing = drive.paused = false;
  uint32_t at = kFirstStart;
  drive.tracks.push_back({at, DataFrames(folder), true});
  at += drive.tracks.back().length;
  for (int n = 2; n <= 99; n++) {
    char name[16];
    std::snprintf(name, sizeof name, "track%02d.wav", n);
    uint32_t frames = WavFrames(folder + "/" + name);
    if (!frames) break;
    drive.tracks.push_back({at, frames, false});
    at += frames;
  }
  drive.leadout = at;
}

// The disc as the setting names it now; a new folder is a new disc.
bool Installed() {
  const char *folder = Plat_Setting("CDROM", "");
  if (!*folder) return false;
  if (drive.folder != folder) {
    bool first = drive.folder.empty();
    LoadDisc(folder);
    drive.door_open = false;
    drive.changed = !first;
  }
  return true;
}

uint32_t Position() {
  if (!drive.playing) return drive.play_from;
  uint64_t frames = (pc_ticks_now() - drive.play_tick) * kFramesPerSecond / PC_TIMER_HZ;
  uint64_t at = drive.play_from + frames;
  return at >= drive.play_end ? drive.play_end : uint32_t(at);
}

// Opens the sound of track index i from the disc frame `from` on to the
// disc frame `until`, playing from tick on.
void StartSound(size_t i, uint32_t from, uint32_t until, uint64_t tick) {
  StopSound();
  const Track &t = drive.tracks[i];
  drive.out.track = int(i);
  drive.out.tick = tick;
  drive.out.sound = OpenSound(TrackPath(int(i) + 1));
  if (!drive.out.sound.file) return;
  uint64_t rate = uint64_t(drive.out.sound.format.rate);
  uint32_t track_end = t.start + t.length;
  drive.out.next = drive.out.base = uint64_t(from - t.start) * rate / kFramesPerSecond;
  drive.out.end = std::min<uint64_t>(
      drive.out.sound.samples, uint64_t(std::min(until, track_end) - t.start) * rate / kFramesPerSecond);
}

// Hands the host output what the drive played up to now: sound from the
// track files, the sides as the channel control says.
void Emit() {
  uint64_t now = pc_ticks_now();
  while (drive.playing && drive.out.track >= 0) {
    Playback &o = drive.out;
    if (o.sound.file && o.next < o.end) {
      const audio_format &f = o.sound.format;
      uint64_t reached = now > o.tick ? (now - o.tick) * uint64_t(f.rate) / PC_TIMER_HZ + o.base : o.base;
      if (reached <= o.next) return;
      uint64_t n = std::min<uint64_t>({reached - o.next, o.end - o.next, 4096});
      if (n == 0) return;
      size_t frame = size_t(f.channels * f.bits / 8);
      std::vector<uint8_t> in(size_t(n) * frame);
      std::fseek(o.sound.file, o.sound.data + long(o.next * frame), SEEK_SET);
      n = std::fread(in.data(), frame, size_t(n), o.sound.file);
      if (n == 0) {
        o.end = o.next;
        continue;
      }
      std::vector<int16_t> out(size_t(n) * 2);
      for (size_t k = 0; k < n; k++) {
        int32_t v[2];
        for (int c = 0; c < 2; c++) {
          int ch = std::min(c, f.channels - 1);
          const uint8_t *p = &in[k * frame + size_t(ch * f.bits / 8)];
          v[c] = f.bits == 8 ? (int32_t(p[0]) - 128) * 256 : int16_t(p[0] | p[1] << 8);
        }
        for (int side = 0; side < 2; side++) {
          int source = drive.channel[side];
          out[2 * k + size_t(side)] = source < 2 ? int16_t(v[source] * drive.volume[side] / 255) : 0;
        }
      }
      uint64_t at = o.tick + (o.next - o.base) * PC_TIMER_HZ / uint64_t(f.rate);
      host_audio_play(AUDIO_CDROM, audio_format{f.rate, 2, 16}, out.data(), size_t(n), at);
      o.next += n;
      continue;
    }
    // The track's sound is over: the next track of the range follows at
    // its place on the clock.
    size_t next = size_t(o.track) + 1;
    if (next >= drive.tracks.size() || drive.tracks[next].start >= drive.play_end ||
        drive.tracks[next].data)
      return StopSound();
    uint64_t at = drive.play_tick +
                  uint64_t(drive.tracks[next].start - drive.play_from) * PC_TIMER_HZ / kFramesPerSecond;
    if (at > now) return;
    StartSound(next, drive.tracks[next].start, drive.play_end, at);
  }
}

// Play ends by itself at the end of its range.
void Advance() {
  Emit();
  if (drive.playing && Position() >= drive.play_end) {
    drive.playing = false;
    drive.play_from = drive.play_end;
    StopSound();
  }
}

void Poll() {
  if (drive.playing) Advance();
}

uint8_t *Linear(uint32_t linear, uint32_t length) {
  return dpmi_linear_backed(linear, length) ? dpmi_linear_base() + linear : nullptr;
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) { return Get16(p) | uint32_t(Get16(p + 2)) << 16; }
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint8_t Bcd(int v) { return uint8_t(v / 10 << 4 | v % 10); }
void PutRedBook(uint8_t *p, uint32_t frames) {
  p[0] = uint8_t(frames % 75);
  p[1] = uint8_t(frames / 75 % 60);
  p[2] = uint8_t(frames / 4500);
  p[3] = 0;
}
uint32_t RedBookFrames(uint32_t rb) {
  return (rb >> 16 & 0xFF) * 4500 + (rb >> 8 & 0xFF) * 75 + (rb & 0xFF);
}

const Track *TrackAt(uint32_t frame, int *number) {
  for (size_t i = 0; i < drive.tracks.size(); i++)
    if (frame >= drive.tracks[i].start && frame < drive.tracks[i].start + drive.tracks[i].length) {
      *number = int(i) + 1;
      return &drive.tracks[i];
    }
  return nullptr;
}

bool DiscReady() { return !drive.door_open; }

// IOCTL input: fills the control block; 0 or an error code.
uint16_t IoctlInput(uint8_t *b, uint16_t count) {
  static const uint8_t kSizes[16] = {5, 6, 0, 0, 9, 0, 5, 0, 5, 2, 7, 7, 11, 0, 0, 11};
  uint8_t code = b[0];
  if (code >= 16 || !kSizes[code]) return kErrUnknownCommand;
  if (count < kSizes[code]) return kErrGeneral;
  switch (code) {
    case 4:  // audio channel information
      for (int i = 0; i < 4; i++) b[1 + 2 * i] = drive.channel[i], b[2 + 2 * i] = drive.volume[i];
      return 0;
    case 6: {  // device status: door open (0), unlocked (1), plays audio (4),
               // channel control (8), Red Book addressing (9), no disc (11)
      uint32_t status = (drive.door_open ? 1u | 1u << 11 : 0u) | (drive.locked ? 0u : 2u) |
                        1u << 4 | 1u << 8 | 1u << 9;
      Put32(b + 1, status);
      return 0;
    }
    case 9:  // media changed: 1 not changed, FFh changed
      b[1] = drive.changed || drive.door_open ? 0xFF : 1;
      if (!drive.door_open) drive.changed = false;
      return 0;
  }
  if (!DiscReady()) return kErrNotReady;
  switch (code) {
    case 10:  // audio disc information
      b[1] = 1;
      b[2] = uint8_t(hooks.highest_track > 0 ? hooks.highest_track : int(drive.tracks.size()));
      PutRedBook(b + 3, drive.leadout);
      return 0;
    case 11: {  // audio track information
      if (b[1] < 1 || b[1] > drive.tracks.size()) return kErrSectorNotFound;
      const Track &t = drive.tracks[b[1] - 1];
      PutRedBook(b + 2, t.start);
      b[6] = t.data ? 0x41 : 0x01;  // control in the high nibble, ADR 1
      return 0;
    }
    case 12: {  // Q-channel: the play position within its track and on the disc
      uint32_t at = Position();
      int number = 0;
      const Track *t = TrackAt(at, &number);
      if (!t) t = &drive.tracks.back(), number = int(drive.tracks.size());
      uint32_t in_track = at > t->start ? at - t->start : 0;
      b[1] = t->data ? 0x41 : 0x01;
      b[2] = Bcd(number);
      b[3] = Bcd(1);
      b[4] = uint8_t(in_track / 4500);
      b[5] = uint8_t(in_track / 75 % 60);
      b[6] = uint8_t(in_track % 75);
      b[7] = 0;
      b[8] = uint8_t(at / 4500);
      b[9] = uint8_t(at / 75 % 60);
      b[10] = uint8_t(at % 75);
      return 0;
    }
    case 15:  // audio status: paused bit, the range a resume plays
      b[1] = drive.paused ? 1 : 0;
      b[2] = 0;
      PutRedBook(b + 3, Position());
      PutRedBook(b + 7, drive.play_end);
      return 0;
  }
  return kErrUnknownCommand;
}

// IOCTL output: acts on the control block; 0 or an error code.
uint16_t IoctlOutput(const uint8_t *b, uint16_t count) {
  static const uint8_t kSizes[6] = {1, 2, 1, 9, 0, 1};
  uint8_t code = b[0];
  if (code >= 6 || !kSizes[code]) return kErrUnknownCommand;
  if (count < kSizes[code]) return kErrGeneral;
  switch (code) {
    case 0:  // eject
      if (drive.locked) return kErrGeneral;
      drive.door_open = true;
      drive.playing = drive.paused = false;
      StopSound();
      return 0;
    case 1:  // lock (1) or unlock (0) the door
      drive.locked = b[1] != 0;
      return 0;
    case 2:  // reset: play stops and the disc is read again
      LoadDisc(drive.folder);
      return 0;
    case 3:  // audio channel control
      for (int i = 0; i < 4; i++) drive.channel[i] = b[1 + 2 * i], drive.volume[i] = b[2 + 2 * i];
      return 0;
    case 5:  // close the tray: the disc is read again, as a changed one
      if (drive.door_open) {
        LoadDisc(drive.folder);
        drive.door_open = false;
        drive.changed = true;
      }
      return 0;
  }
  return kErrUnknownCommand;
}

// Play audio: a range in Red Book (mode 1) or sector (mode 0) addressing.
uint16_t PlayAudio(const uint8_t *h) {
  if (!DiscReady()) return kErrNotReady;
  uint32_t start = Get32(h + 14), count = Get32(h + 18);
  if (h[13] == 1)
    start = RedBookFrames(start);
  else if (h[13] == 0)
    start += kFirstStart;
  else
    return kErrGeneral;
  int number = 0;
  const Track *t = TrackAt(start, &number);
  if (!t || t->data) return kErrSectorNotFound;
  drive.playing = drive.paused = false;
  StopSound();
  if (count == 0) return 0;
  drive.play_from = start;
  drive.play_end =
      start + count > drive.leadout || start + count < start ? drive.leadout : start + count;
  drive.play_tick = pc_ticks_now();
  drive.playing = true;
  StartSound(size_t(number - 1), start, drive.play_end, drive.play_tick);
  return 0;
}

uint16_t Request(uint8_t *h, uint32_t linear) {
  if (h[1] != 0) return kErrUnknownUnit;
  Advance();
  if (request_log.size() >= 4096) request_log.erase(request_log.begin(), request_log.begin() + 2048);
  request_log.push_back(cdrom_request{h[2], 0, {}});
  if (uint8_t error = hooks.error_next) {
    hooks.error_next = 0;
    return error;
  }
  switch (h[2]) {
    case 3:
    case 12: {
      if (!Linear(linear, 20)) return kErrGeneral;
      uint16_t count = Get16(h + 18);
      uint32_t at = uint32_t(Get16(h + 16)) * 16 + Get16(h + 14);
      uint8_t *b = count ? Linear(at, count) : nullptr;
      if (!b) return kErrGeneral;
      uint16_t error = h[2] == 3 ? IoctlInput(b, count) : IoctlOutput(b, count);
      request_log.back().code = b[0];
      request_log.back().block.assign(b, b + count);
      return error;
    }
    case 132:
      if (!Linear(linear, 22)) return kErrGeneral;
      return PlayAudio(h);
    case 133:  // stop: a playing disc pauses; a paused one forgets where it was
      if (drive.playing) {
        drive.play_from = Position();
        drive.playing = false;
        drive.paused = true;
      } else {
        drive.paused = false;
        StopSound();
      }
      return 0;
    case 136:  // resume a paused play
      if (!drive.paused) return kErrGeneral;
      drive.paused = false;
      drive.playing = drive.play_from < drive.play_end;
      drive.play_tick = pc_ticks_now();
      // The sound goes on from the sample where it paused.
      drive.out.tick = drive.play_tick;
      drive.out.base = drive.out.next;
      return 0;
  }
  return kErrUnknownCommand;
}

bool CdromInt(dpmi_regs &r) {
  if (Reg_Hi(r.eax) != 0x15 || !Installed()) return false;
  switch (Reg_Lo(r.eax)) {
    case 0x00:  // installation check: drive count, first drive
      Reg_SetX(r.ebx, 1);
      Reg_SetX(r.ecx, kDrive);
      return true;
    case 0x0B:  // drive check
      Reg_SetX(r.eax, Reg_X(r.ecx) == kDrive ? 0x5AD8 : 0);
      Reg_SetX(r.ebx, 0xADAD);
      return true;
    case 0x0C:  // version
      if (!hooks.old_version) Reg_SetX(r.ebx, kVersion);
      return true;
    case 0x0D: {  // drive letters: one byte per drive at ES:BX
      uint8_t *list = Linear(uint32_t(r.es) * 16 + Reg_X(r.ebx), 1);
      if (!list || hooks.drive_list_fails) {
        r.flags |= DPMI_FLAG_CARRY;
        return true;
      }
      list[0] = kDrive;
      return true;
    }
    case 0x10: {  // device driver request
      if (Reg_X(r.ecx) != kDrive) {
        Reg_SetX(r.eax, 0x000F);  // invalid drive
        r.flags |= DPMI_FLAG_CARRY;
        return true;
      }
      uint32_t linear = uint32_t(r.es) * 16 + Reg_X(r.ebx);
      uint8_t *h = Linear(linear, 13);
      if (!h) {
        r.flags |= DPMI_FLAG_CARRY;
        return true;
      }
      uint16_t error = Request(h, linear);
      Advance();
      uint16_t status =
          uint16_t(kDone | (error ? kError | error : 0) | (drive.playing ? kBusy : 0));
      h[3] = uint8_t(status);
      h[4] = uint8_t(status >> 8);
      return true;
    }
  }
  return false;
}
}  // namespace

void cdrom_set_hooks(const cdrom_hooks &h) { hooks = h; }
// The latest requests (a long run keeps the last few thousand).
const std::vector<cdrom_request> &cdrom_requests() { return request_log; }
void cdrom_clear_requests() { request_log.clear(); }

void Cdrom_Register() {
  rm_register_service(0x2F, CdromInt);
  pc_register_poll(Poll);
}
