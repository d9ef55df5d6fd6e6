/* The PCI sound card module.  One card: a play buffer in the module's own
 * memory (below 4 GB, so its address is handed out as a 32-bit value),
 * consumed from _AU_start on at the card's rate by the machine's timer
 * clock.  What the card plays goes to the stand-in's audio sink, handed
 * over whenever the program asks for the play position and when the card
 * changes format or stops.
 *
 * Every import comes from the program's export table (uclock, getenv and
 * the string functions) or the stand-in's (standin_audio_play). */
#include <stddef.h>
#include <stdint.h>

extern long long uclock(void);
extern char *getenv(const char *name);
extern int strcmp(const char *a, const char *b);
extern char *strcpy(char *dst, const char *src);
extern void *memset(void *dst, int c, size_t n);
extern void standin_audio_play(int rate, int channels, int bits, const void *frames,
                               unsigned count);

enum { CARD_BUFFER_BYTES = 65536, CARD_NAME_BYTES = 96 };
#define UCLOCKS_PER_SEC 1193180

/* The information record; the offsets of the fields up to channels are
 * what callers read. */
typedef struct {
  char name[CARD_NAME_BYTES];
  uint32_t buffer;  /* 96: the play buffer's address */
  uint32_t size;    /* 100: its size in bytes */
  uint32_t divisor; /* 104: bytes per sample value */
  uint32_t rate;    /* 108 */
  uint32_t bits;    /* 112 */
  uint32_t channels; /* 116 */
  uint32_t mixer;   /* 120: master volume, 0..100 */
  uint32_t running; /* 124 */
} card_info;

typedef struct {
  card_info info;
  long long start; /* clock reading when the frame at base began to play */
  uint32_t base;   /* the buffer frame playing at start */
  uint64_t sent;   /* frames since start handed to the audio sink */
} card;

_Static_assert(offsetof(card_info, buffer) == 96 && offsetof(card_info, channels) == 116,
               "record layout");

static card the_card;
static int card_found;
static uint8_t card_memory[CARD_BUFFER_BYTES] __attribute__((aligned(4096)));

static const uint32_t card_rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

static card *Card(void *handle) {
  return handle == &the_card && card_found ? &the_card : NULL;
}

static uint32_t FrameBytes(const card *c) { return c->info.divisor * c->info.channels; }

static uint32_t BufferFrames(const card *c) { return c->info.size / FrameBytes(c); }

/* Frames played since start. */
static uint64_t Elapsed(const card *c) {
  if (!c->info.running) return 0;
  long long ticks = uclock() - c->start;
  if (ticks < 0) ticks = 0;
  return (uint64_t)ticks / UCLOCKS_PER_SEC * c->info.rate +
         (uint64_t)ticks % UCLOCKS_PER_SEC * c->info.rate / UCLOCKS_PER_SEC;
}

/* Hands every frame played up to now and not yet handed over to the sink,
 * wrapping round the buffer as the card does; the buffer frame now
 * playing. */
static uint32_t Drain(card *c) {
  uint64_t played = Elapsed(c);
  uint32_t frames = BufferFrames(c);
  while (c->sent < played) {
    uint32_t at = (uint32_t)((c->base + c->sent) % frames);
    uint64_t n = played - c->sent;
    if (n > frames - at) n = frames - at;
    standin_audio_play((int)c->info.rate, (int)c->info.channels, (int)c->info.bits,
                       card_memory + (size_t)at * FrameBytes(c), (unsigned)n);
    c->sent += n;
  }
  return (uint32_t)((c->base + played) % frames);
}

/* The card is the only one of its kind; the argument (which card of several
 * to look for) is accepted as it comes.  STANDIN_SNDPCI=0 takes it away. */
void *AU_search(int which) {
  (void)which;
  const char *setting = getenv("STANDIN_SNDPCI");
  if (setting && strcmp(setting, "0") == 0) return NULL;
  if ((uintptr_t)card_memory >> 32) return NULL; /* the record holds 32 bits */
  if (!card_found) {
    memset(&the_card, 0, sizeof the_card);
    memset(card_memory, 0, sizeof card_memory);
    strcpy(the_card.info.name, "PCI audio device (stand-in, 16-bit stereo, 8-48 kHz)");
    the_card.info.buffer = (uint32_t)(uintptr_t)card_memory;
    the_card.info.size = CARD_BUFFER_BYTES;
    the_card.info.rate = 22050;
    the_card.info.bits = 16;
    the_card.info.divisor = 2;
    the_card.info.channels = 2;
    the_card.info.mixer = 100;
    card_found = 1;
  }
  return &the_card;
}

/* Takes the nearest rate the card has, 8 or 16 bits (16 for anything else)
 * and mono or stereo (stereo for anything else).  A running card keeps its
 * place in the buffer. */
void AU_setrate(void *handle, unsigned *rate, unsigned *bits, unsigned *channels) {
  card *c = Card(handle);
  if (!c || !rate || !bits || !channels) return;
  uint32_t best = card_rates[0];
  for (size_t i = 0; i < sizeof card_rates / sizeof card_rates[0]; i++) {
    uint32_t r = card_rates[i];
    uint32_t d = r > *rate ? r - *rate : *rate - r;
    uint32_t bd = best > *rate ? best - *rate : *rate - best;
    if (d < bd) best = r;
  }
  uint32_t played_bytes = Drain(c) * FrameBytes(c);
  c->info.rate = best;
  c->info.bits = *bits == 8 ? 8 : 16;
  c->info.divisor = c->info.bits / 8;
  c->info.channels = *channels == 1 ? 1 : 2;
  c->base = played_bytes / FrameBytes(c) % BufferFrames(c);
  c->start = uclock();
  c->sent = 0;
  if (!c->info.running) memset(card_memory, c->info.bits == 8 ? 0x80 : 0, CARD_BUFFER_BYTES);
  *rate = c->info.rate;
  *bits = c->info.bits;
  *channels = c->info.channels;
}

void *AU_getinfo(void *handle) {
  card *c = Card(handle);
  return c ? &c->info : NULL;
}

void AU_setmixer_all(void *handle, int volume) {
  card *c = Card(handle);
  if (c) c->info.mixer = volume < 0 ? 0 : volume > 100 ? 100 : (uint32_t)volume;
}

/* Playback runs over the whole buffer from its start. */
void AU_start(void *handle) {
  card *c = Card(handle);
  if (!c) return;
  c->base = 0;
  c->sent = 0;
  c->start = uclock();
  c->info.running = 1;
}

/* The play position in sample values, 0 <= position < size / divisor. */
unsigned AU_cardbuf_space(void *handle) {
  card *c = Card(handle);
  return c ? Drain(c) * c->info.channels : 0;
}

/* Stops the card; the handle is no longer valid. */
void AU_close(void *handle) {
  card *c = Card(handle);
  if (!c) return;
  Drain(c);
  memset(c, 0, sizeof *c);
  card_found = 0;
}
