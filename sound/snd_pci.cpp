// PCI sound through the run-time module sndpci.dxe, loaded only with
// -sndpci.  The module finds the card, owns the play buffer and reports
// the play position; this driver binds its seven entry points, fills the
// output descriptor from the module's information record and forwards the
// position poll and the release.
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dxe.h"
#include "sound/snd_local.h"

namespace {
using search_fn = void *(*)(int);
using handle_fn = void (*)(void *);
using setrate_fn = void (*)(void *, unsigned *, unsigned *, unsigned *);
using getinfo_fn = const uint8_t *(*)(void *);
using mixer_fn = void (*)(void *, int);
using space_fn = unsigned (*)(void *);

// Byte offsets of the information record's fields (32-bit little-endian).
enum {
  INFO_NAME_BYTES = 96,
  INFO_BUFFER = 96,
  INFO_SIZE = 100,
  INFO_DIVISOR = 104,
  INFO_RATE = 108,
  INFO_BITS = 112,
  INFO_CHANNELS = 116,
};

struct pci_module {
  void *module;
  search_fn search;
  handle_fn start, close;
  getinfo_fn getinfo;
  setrate_fn setrate;
  mixer_fn setmixer;
  space_fn space;
  void *card;
};
pci_module pci;
sound_dma pci_dma;

uint32_t Field(const uint8_t *info, int offset) {
  uint32_t v;
  std::memcpy(&v, info + offset, 4);
  return v;
}

// Stops the card when it was found and unloads the module.
void Unload() {
  if (pci.card && pci.close) pci.close(pci.card);
  if (pci.module) DXE_UnloadModule(pci.module);
  pci = pci_module{};
}

bool Bind() {
  pci.module = DXE_LoadModule("sndpci.dxe", 0);
  if (!pci.module) return false;
  auto find = [](const char *name) { return DXE_FindSymbol(pci.module, name); };
  pci.search = reinterpret_cast<search_fn>(find("_AU_search"));
  pci.start = reinterpret_cast<handle_fn>(find("_AU_start"));
  pci.close = reinterpret_cast<handle_fn>(find("_AU_close"));
  pci.getinfo = reinterpret_cast<getinfo_fn>(find("_AU_getinfo"));
  pci.setrate = reinterpret_cast<setrate_fn>(find("_AU_setrate"));
  pci.setmixer = reinterpret_cast<mixer_fn>(find("_AU_setmixer_all"));
  pci.space = reinterpret_cast<space_fn>(find("_AU_cardbuf_space"));
  return pci.search && pci.start && pci.close && pci.getinfo && pci.setrate && pci.setmixer &&
         pci.space;
}

// The record's values the mixer relies on, or the reason they cannot be
// used.
const char *CheckRecord(uint32_t size, uint32_t divisor, uint32_t bits, uint32_t channels,
                        uint32_t buffer) {
  if (divisor == 0) return "divisor is 0";
  uint32_t samples = size / divisor;
  if (samples < 2 || (samples & (samples - 1)) || samples > 0x40000000u)
    return "sample count is not a power of two";
  if (bits != 8 && bits != 16) return "bits are not 8 or 16";
  if (channels != 1 && channels != 2) return "channels are not 1 or 2";
  if (buffer == 0 || uint64_t(samples) * (bits / 8) > size) return "buffer does not hold the samples";
  return nullptr;
}

int Declined(const char *reason) {
  Con_PlainMessage("PCI Audio: Detection failed.\n");
  if (reason) Con_DevMessage(DEVFLAG_SOUND, "PCI Audio: %s\n", reason);
  Unload();
  return 0;
}
}  // namespace

int PCI_Init() {
  if (!COM_ArgIndex("-sndpci")) return 0;
  Unload();
  if (!Bind()) {
    Con_PlainMessage("PCI Audio: failed loading sndpci.dxe\n");
    Unload();
    return 0;
  }
  pci.card = pci.search(1);
  if (!pci.card) return Declined(nullptr);

  cvar *khz = Cvar_Lookup("s_khz");
  int wanted = khz ? S_SaturateToInt(khz->number) : 0;
  unsigned rate = wanted >= 11025 ? unsigned(wanted) : 22050, bits = 16, channels = 2;
  pci.setrate(pci.card, &rate, &bits, &channels);

  const uint8_t *info = pci.getinfo(pci.card);
  if (!info) return Declined("no information record");
  uint32_t speed = Field(info, INFO_RATE), size = Field(info, INFO_SIZE);
  uint32_t divisor = Field(info, INFO_DIVISOR), buffer = Field(info, INFO_BUFFER);
  uint32_t samplebits = Field(info, INFO_BITS), nchannels = Field(info, INFO_CHANNELS);
  if (const char *reason = CheckRecord(size, divisor, samplebits, nchannels, buffer))
    return Declined(reason);
  if (speed < 1000 || speed > 1000000) return Declined("rate out of range");
  if (khz && int(speed) != S_SaturateToInt(khz->number)) Cvar_AssignNumber("s_khz", float(speed));

  pci_dma = sound_dma{};
  pci_dma.speed = int32_t(speed);
  pci_dma.samplebits = int32_t(samplebits);
  pci_dma.channels = int32_t(nchannels);
  pci_dma.ready = 1;
  pci_dma.in_use = 1;
  pci_dma.split = 0;
  pci_dma.samples = int32_t(size / divisor);
  pci_dma.samplepos = 0;
  pci_dma.submission_chunk = 1;
  pci_dma.buffer = reinterpret_cast<uint8_t *>(uintptr_t(buffer));
  shm = &pci_dma;

  char name[INFO_NAME_BYTES + 1];
  std::memcpy(name, info, INFO_NAME_BYTES);
  name[INFO_NAME_BYTES] = 0;
  Con_PlainMessage("%s\n", name);
  pci.setmixer(pci.card, 80);
  pci.start(pci.card);
  return 1;
}

int PCI_ReadPosition() {
  if (!pci.card) return 0;
  // A module reporting past the buffer still gives a place inside it.
  pci_dma.samplepos = int32_t(pci.space(pci.card) & uint32_t(pci_dma.samples - 1));
  return pci_dma.samplepos;
}

void PCI_Shutdown() { Unload(); }
