/* The PCI sound card module.  One card: a play buffer in the module's own
 * memory (below 4 GB, so its address is handed out as a 32-bit value),
 * consumed from _AU_start on at the card's rate by the machine's timer
 * clock.  What the card plays goes to the stand-in's audio output, handed
 * over whenever the program asks for the play position and when the card
 * changes format or stops.  The mixer level is kept, not applied.
 *
 * Settings: STANDIN_SNDPCI=0 takes the card away; STANDIN_SNDPCI_RATES is
 * the comma list of rates the card has; STANDIN_SNDPCI_LOG names a file
 * that gets a line for every call (and for the load and the unload).
 *
 * Built with one of these defined, the module misbehaves for tests:
 * SNDPCI_NO_CARDBUF_SPACE (the entry point is missing), SNDPCI_DIVISOR_ZERO,
 * SNDPCI_SAMPLES_3000 (the record's size gives 3000 samples) and
 * SNDPCI_POSITION_PAST (the position runs past the samples).
 *
 * Every import comes from the program's export table (the stdio and string
 * functions) or the stand-in's (its audio output, clock and settings). */
#include <stddef.h>
#include <stdint.h>

typedef struct file FILE;
extern FILE *fopen(const char *path, const char *mode);
extern int fprintf(FILE *f, const char *format, ...);
extern int fclose(FILE *f);
extern unsigned long strtoul(const char *text, char **end, int base);
extern char *strcpy(char *dst, const char *src);
extern void *memset(void *dst, int c, size_t n);
extern void standin_audio_play(int rate, int channels, int bits, const void *frames,
                               unsigned count, unsigned long long start_ticks);
extern unsigned long long standin_ticks(void);
extern const char *standin_setting(const char *name, const char *fallback);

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
  unsigned long long start; /* clock reading when the frame at base began to play */
  uint32_t base;   /* the buffer frame playing at start */
  uint64_t sent;   /* frames since start handed to the audio sink */
} card;

_Static_assert(offsetof(card_info, buffer) == 96 && offsetof(card_info, channels) == 116,
               "record layout");

static card the_card;
static int card_found;
static uint8_t card_memory[CARD_BUFFER_BYTES] __attribute__((aligned(4096)));

static const uint32_t default_rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
enum { MAX_RATES = 16 };

/* One line of the call log, when there is one. */
#define LOG(...)                                                    \
  do {                                                              \
    const char *log_path = standin_setting("SNDPCI_LOG", NULL);     \
    FILE *log_file = log_path && *log_path ? fopen(log_path, "a") : NULL; \
    if (log_file) {                                                 \
      fprintf(log_file, __VA_ARGS__);                               \
      fclose(log_file);                                             \
    }                                                               \
  } while (0)

__attribute__((constructor)) static void Loaded(void) { LOG("load\n"); }
__attribute__((destructor)) static void Unloaded(void) { LOG("unload\n"); }

/* The rates the card has: STANDIN_SNDPCI_RATES, or the default seven. */
static size_t Rates(uint32_t *out) {
  const char *text = standin_setting("SNDPCI_RATES", NULL);
  size_t n = 0;
  while (text && *text && n < MAX_RATES) {
    char *end;
    unsigned long r = strtoul(text, &end, 10);
    if (end == text) break;
    if (r >= 1000 && r <= 200000) out[n++] = (uint32_t)r;
    text = *end == ',' ? end + 1 : end;
    if (*end != ',') break;
  }
  if (n) return n;
  for (; n < sizeof default_rates / sizeof default_rates[0]; n++) out[n] = default_rates[n];
  return n;
}

static card *Card(void *handle) {
  return handle == &the_card && card_found ? &the_card : NULL;
}

static uint32_t FrameBytes(const card *c) { return c->info.bits / 8 * c->info.channels; }

static uint32_t BufferFrames(const card *c) { return CARD_BUFFER_BYTES / FrameBytes(c); }

/* Frames played since start. */
static uint64_t Elapsed(const card *c) {
  if (!c->info.running) return 0;
  unsigned long long now = standin_ticks();
  uint64_t ticks = now > c->start ? now - c->start : 0;
  return ticks / UCLOCKS_PER_SEC * c->info.rate +
         ticks % UCLOCKS_PER_SEC * c->info.rate / UCLOCKS_PER_SEC;
}

/* When frame n after start began to play. */
static unsigned long long FrameTicks(const card *c, uint64_t n) {
  return c->start + n / c->info.rate * UCLOCKS_PER_SEC +
         n % c->info.rate * UCLOCKS_PER_SEC / c->info.rate;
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
                       card_memory + (size_t)at * FrameBytes(c), (unsigned)n,
                       FrameTicks(c, c->sent));
    c->sent += n;
  }
  return (uint32_t)((c->base + played) % frames);
}

/* The card is the only one of its kind; the argument (which card of several
 * to look for) is accepted as it comes. */
void *AU_search(int which) {
  LOG("AU_search(%d)\n", which);
  const char *setting = standin_setting("SNDPCI", "1");
  if (setting[0] == '0' && !setting[1]) return NULL;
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
  LOG("AU_setrate(%u, %u, %u)\n", *rate, *bits, *channels);
  uint32_t rates[MAX_RATES];
  size_t count = Rates(rates);
  uint32_t best = rates[0];
  for (size_t i = 0; i < count; i++) {
    uint32_t r = rates[i];
    uint32_t d = r > *rate ? r - *rate : *rate - r;
    uint32_t bd = best > *rate ? best - *rate : *rate - best;
    if (d < bd) best = r;
  }
  uint32_t played_bytes = Drain(c) * FrameBytes(c);
  c->info.rate = best;
  c->info.bits = *bits == 8 ? 8 : 16;
  c->info.channels = *channels == 1 ? 1 : 2;
#if defined(SNDPCI_DIVISOR_ZERO)
  c->info.divisor = 0;
#else
  c->info.divisor = c->info.bits / 8;
#endif
#if defined(SNDPCI_SAMPLES_3000)
  c->info.size = 3000 * c->info.divisor;
#endif
  c->base = played_bytes / FrameBytes(c) % BufferFrames(c);
  c->start = standin_ticks();
  c->sent = 0;
  if (!c->info.running) memset(card_memory, c->info.bits == 8 ? 0x80 : 0, CARD_BUFFER_BYTES);
  *rate = c->info.rate;
  *bits = c->info.bits;
  *channels = c->info.channels;
}

void *AU_getinfo(void *handle) {
  LOG("AU_getinfo\n");
  card *c = Card(handle);
  return c ? &c->info : NULL;
}

void AU_setmixer_all(void *handle, int volume) {
  LOG("AU_setmixer_all(%d)\n", volume);
  card *c = Card(handle);
  if (c) c->info.mixer = volume < 0 ? 0 : volume > 100 ? 100 : (uint32_t)volume;
}

/* Playback runs over the whole buffer from its start. */
void AU_start(void *handle) {
  LOG("AU_start\n");
  card *c = Card(handle);
  if (!c) return;
  c->base = 0;
  c->sent = 0;
  c->start = standin_ticks();
  c->info.running = 1;
}

#if !defined(SNDPCI_NO_CARDBUF_SPACE)
/* The play position in sample values, 0 <= position < size / divisor. */
unsigned AU_cardbuf_space(void *handle) {
  card *c = Card(handle);
  if (!c) return 0;
  unsigned position = Drain(c) * c->info.channels;
#if defined(SNDPCI_POSITION_PAST)
  position += CARD_BUFFER_BYTES / (c->info.bits / 8);
#endif
  return position;
}
#endif

/* Stops the card; the handle is no longer valid. */
void AU_close(void *handle) {
  LOG("AU_close\n");
  card *c = Card(handle);
  if (!c) return;
  Drain(c);
  memset(c, 0, sizeof *c);
  card_found = 0;
}
