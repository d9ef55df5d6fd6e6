/* The PCI sound card module.  One card: a play buffer in the low 4 GB (its
 * address is handed out as a 32-bit value), consumed from _AU_start on at the
 * card's rate by the host's monotonic clock.  The played samples go nowhere;
 * the play position stays true to the time that passed.
 *
 * Only C-library symbols are imported, so the program's loader resolves
 * every one of them. */
#define _GNU_SOURCE
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

enum { CARD_BUFFER_BYTES = 65536, CARD_NAME_BYTES = 96 };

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
  uint8_t *buffer;
  struct timespec start; /* when the sample at position 0 began to play */
  uint32_t base;         /* frames played before start, after a rate change */
} card;

_Static_assert(offsetof(card_info, buffer) == 96 && offsetof(card_info, channels) == 116,
               "record layout");

static card the_card;
static int card_found;

static const uint32_t card_rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

static card *Card(void *handle) {
  return handle == &the_card && card_found ? &the_card : NULL;
}

static struct timespec Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

static uint32_t BufferFrames(const card *c) {
  return c->info.size / c->info.divisor / c->info.channels;
}

/* Frames played since start, counted within one pass of the buffer. */
static uint32_t PlayedFrame(const card *c) {
  if (!c->info.running) return c->base;
  struct timespec t = Now();
  int64_t sec = (int64_t)t.tv_sec - c->start.tv_sec;
  int64_t nsec = (int64_t)t.tv_nsec - c->start.tv_nsec;
  if (nsec < 0) {
    nsec += 1000000000;
    sec--;
  }
  if (sec < 0) sec = nsec = 0;
  uint64_t frames = (uint64_t)sec * c->info.rate + (uint64_t)nsec * c->info.rate / 1000000000u;
  return (uint32_t)((c->base + frames) % BufferFrames(c));
}

/* The card is the only one of its kind; the argument (which card of several
 * to look for) is accepted as it comes.  STANDIN_SNDPCI=0 takes it away. */
void *AU_search(int which) {
  (void)which;
  const char *setting = getenv("STANDIN_SNDPCI");
  if (setting && strcmp(setting, "0") == 0) return NULL;
  if (!card_found) {
    void *mem = mmap(NULL, CARD_BUFFER_BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (mem == MAP_FAILED) return NULL;
    memset(&the_card, 0, sizeof the_card);
    strcpy(the_card.info.name, "PCI audio device (stand-in, 16-bit stereo, 8-48 kHz)");
    the_card.buffer = mem;
    the_card.info.buffer = (uint32_t)(uintptr_t)mem;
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
  uint32_t played_bytes = PlayedFrame(c) * c->info.channels * c->info.divisor;
  c->info.rate = best;
  c->info.bits = *bits == 8 ? 8 : 16;
  c->info.divisor = c->info.bits / 8;
  c->info.channels = *channels == 1 ? 1 : 2;
  c->base = played_bytes / (c->info.channels * c->info.divisor) % BufferFrames(c);
  c->start = Now();
  if (!c->info.running) memset(c->buffer, c->info.bits == 8 ? 0x80 : 0, CARD_BUFFER_BYTES);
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
  c->start = Now();
  c->info.running = 1;
}

/* The play position in sample values, 0 <= position < size / divisor. */
unsigned AU_cardbuf_space(void *handle) {
  card *c = Card(handle);
  return c ? PlayedFrame(c) * c->info.channels : 0;
}

/* Stops the card and gives its buffer back; the handle is no longer valid. */
void AU_close(void *handle) {
  card *c = Card(handle);
  if (!c) return;
  munmap(c->buffer, CARD_BUFFER_BYTES);
  memset(c, 0, sizeof *c);
  card_found = 0;
}
