// musicgen: writes the game's music, the CD's tracks and the music test
// files.  Ogg Vorbis is encoded here with the reference encoder library;
// this program never links the engine's decoder, which exports the same
// names.
//
//   musicgen game <stage dir>    music/track02.ogg, music/11.ogg,
//                                music/track03.wav, music/track11.wav
//   musicgen disc <folder>       track01.dat and track02.wav .. track05.wav
//   musicgen fixtures <folder>   town.ogg, 11.ogg and broken Ogg files
//
// Every piece is a phrase of tones, different for every file, so that a
// listener or a test can tell them apart.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/wav.h"

namespace {
using toolkit::Bytes;

// Interleaved signed 16-bit samples.
struct Pcm {
  int rate = 22050;
  int channels = 2;
  std::vector<int> values;
};

// A phrase: each note in turn for note_seconds, the right side a fifth
// above the left (mono takes the left), repeated to fill seconds.
Pcm Phrase(int rate, int channels, double seconds, std::vector<double> notes, double note_seconds,
           double amplitude = 0.4) {
  Pcm p;
  p.rate = rate;
  p.channels = channels;
  int n = int(seconds * rate);
  int per_note = int(note_seconds * rate);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < n; i++) {
    double hz = notes[size_t(i / per_note) % notes.size()];
    double t = double(i % per_note) / rate;
    double fade = std::min(1.0, std::min(t, note_seconds - t) / 0.01);
    for (int c = 0; c < channels; c++) {
      double f = hz * (c == 1 ? 1.5 : 1.0) * (c == 2 ? 2.0 : 1.0);
      double v = amplitude * fade * std::sin(2 * pi * f * double(i) / rate);
      p.values.push_back(int(std::lround(v * 32767)));
    }
  }
  return p;
}

Bytes WavOf(const Pcm &p) {
  toolkit::WavSpec s;
  s.rate = p.rate;
  s.bits = 16;
  s.channels = p.channels;
  s.values = p.values;
  return toolkit::WriteWav(s);
}

void Append(Bytes &out, const ogg_page &page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// An Ogg Vorbis stream of the samples; with headers_only the stream ends
// after its three header packets.
Bytes OggOf(const Pcm &p, bool headers_only = false) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, p.channels, p.rate, 0.4f) != 0)
    throw std::runtime_error("the encoder refuses " + std::to_string(p.channels) + " channels at " +
                             std::to_string(p.rate) + " Hz");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4B5631);
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  for (ogg_packet &pk : h) ogg_stream_packetin(&os, &pk);
  Bytes out;
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) Append(out, page);
  if (!headers_only) {
    size_t frames = p.values.size() / size_t(p.channels);
    const size_t chunk = 1024;
    for (size_t at = 0;; at += chunk) {
      size_t n = at < frames ? std::min(chunk, frames - at) : 0;
      if (n) {
        float **buffer = vorbis_analysis_buffer(&vd, int(n));
        for (size_t i = 0; i < n; i++)
          for (int c = 0; c < p.channels; c++)
            buffer[c][i] = float(p.values[(at + i) * size_t(p.channels) + size_t(c)]) / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, int(n));  // 0: the end of the stream
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet pk;
        while (vorbis_bitrate_flushpacket(&vd, &pk)) {
          ogg_stream_packetin(&os, &pk);
          while (ogg_stream_pageout(&os, &page)) Append(out, page);
        }
      }
      // Short pages, so that a file cut anywhere keeps most of its audio.
      while (ogg_stream_flush(&os, &page)) Append(out, page);
      if (!n) break;
    }
    while (ogg_stream_flush(&os, &page)) Append(out, page);
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

void Write(const std::string &dir, const std::string &name, const Bytes &data) {
  toolkit::WriteFile(std::filesystem::path(dir) / name, data);
}

void Game(const std::string &stage) {
  Write(stage, "music/track02.ogg", OggOf(Phrase(22050, 2, 4.0, {262, 330, 392, 523}, 0.5)));
  Write(stage, "music/11.ogg", OggOf(Phrase(22050, 2, 3.0, {220, 175}, 0.75)));
  Write(stage, "music/track03.wav", WavOf(Phrase(22050, 2, 3.0, {294, 370, 440}, 0.5)));
  Write(stage, "music/track11.wav", WavOf(Phrase(22050, 2, 3.0, {196, 247}, 0.75)));
}

// A disc: the data track and four audio tracks of 1 to 4 seconds.
void Disc(const std::string &folder) {
  Bytes data(2048 * 300, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + i / 2048);
  Write(folder, "track01.dat", data);
  const double tones[] = {330, 440, 550, 660};
  for (int t = 0; t < 4; t++) {
    char name[16];
    std::snprintf(name, sizeof name, "track%02d.wav", t + 2);
    Write(folder, name, WavOf(Phrase(44100, 2, t + 1.0, {tones[t], tones[t] * 1.25}, 0.25)));
  }
}

void Fixtures(const std::string &folder) {
  Bytes town = OggOf(Phrase(22050, 2, 0.6, {600, 800}, 0.15));
  Write(folder, "town.ogg", town);
  Write(folder, "11.ogg", OggOf(Phrase(22050, 2, 0.5, {300}, 0.25)));
  Write(folder, "mono.ogg", OggOf(Phrase(22050, 1, 0.5, {500, 700}, 0.25)));
  Bytes garbage(4000);
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t((i * 2654435761u) >> 13);
  Write(folder, "bad.ogg", garbage);
  Write(folder, "three.ogg", OggOf(Phrase(22050, 3, 0.3, {400}, 0.3)));
  Write(folder, "headers.ogg", OggOf(Phrase(22050, 2, 0.3, {400}, 0.3), true));
  Bytes headers = OggOf(Phrase(22050, 2, 0.3, {400}, 0.3), true);
  Write(folder, "cuthead.ogg", Bytes(headers.begin(), headers.begin() + long(headers.size() / 2)));
  // Cut after 60% of its audio pages (the headers, whose codebooks are
  // most of a short file, stay whole).
  Pcm long_tone = Phrase(22050, 2, 2.0, {450, 900}, 0.2);
  Bytes cut = OggOf(long_tone);
  size_t head = OggOf(long_tone, true).size();
  Write(folder, "cut.ogg", Bytes(cut.begin(), cut.begin() + long(head + (cut.size() - head) * 6 / 10)));
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: musicgen {game | disc | fixtures} <folder>\n");
    return 2;
  }
  try {
    std::string what = argv[1];
    if (what == "game")
      Game(argv[2]);
    else if (what == "disc")
      Disc(argv[2]);
    else if (what == "fixtures")
      Fixtures(argv[2]);
    else
      throw std::runtime_error("unknown output " + what);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "musicgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
