// Output driver selection: the drivers tried in their fixed order, the
// position poll and the release dispatched to the active one, and the
// commands that stop and restart the output.
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/zone.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

namespace {
sound_driver_kind active_kind = SND_DRIVER_NONE;

void SndShutdown_f() {
  SNDDMA_Release();
  Con_PlainMessage("\nSound Shutdown.\n");
  Cache_FreeAll();  // every sample is converted again for the next output
}

void SndRestart_f() {
  SNDDMA_Release();
  Con_PlainMessage("\nSound Restarting\n");
  Cache_FreeAll();
  if (!SNDDMA_Init()) {
    // No card now: sound stays idle while the game goes on.
    Con_PlainMessage("S_Startup: SNDDMA_Init failed.\n");
    S_CancelAllSounds(1);
    return;
  }
  // The new buffer's clock starts from nothing; every sound is cancelled.
  S_ResetClock();
  S_CancelAllSounds(1);
  Con_PlainMessage("Sound sampling rate: %i\n", shm->speed);
}
}  // namespace

sound_driver_kind SNDDMA_Kind() { return active_kind; }

int SNDDMA_Init() {
  active_kind = SND_DRIVER_NONE;
  if (COM_ArgIndex("-nosound")) return 0;
  if (!host_initialized && !Cmd_IsDefined("snd_restart")) {
    Cmd_AddCommand("snd_restart", SndRestart_f);
    Cmd_AddCommand("snd_shutdown", SndShutdown_f);
  }
  if (PCI_Init()) {
    Con_DevMessage(DEVFLAG_SOUND, "PCI_Init\n");
    active_kind = SND_DRIVER_PCI;
    return 1;
  }
  if (GUS_Init()) {
    Con_DevMessage(DEVFLAG_SOUND, "GUS_Init\n");
    active_kind = SND_DRIVER_GUS;
    S_CancelAllSounds(1);
    return 1;
  }
  if (BLASTER_Init()) {
    Con_DevMessage(DEVFLAG_SOUND, "BLASTER_Init\n");
    active_kind = SND_DRIVER_BLASTER;
    return 1;
  }
  return 0;
}

int SNDDMA_ReadPosition() {
  switch (active_kind) {
    case SND_DRIVER_BLASTER: return SB_ReadPosition();
    case SND_DRIVER_GUS: return GUS_ReadPosition();
    case SND_DRIVER_PCI: return PCI_ReadPosition();
    default: return 0;
  }
}

// Safe to call again: a released driver is not released twice.
void SNDDMA_Release() {
  switch (active_kind) {
    case SND_DRIVER_BLASTER: SB_Shutdown(); break;
    case SND_DRIVER_GUS: GUS_Shutdown(); break;
    case SND_DRIVER_PCI: PCI_Shutdown(); break;
    default: break;
  }
  if (shm) shm->buffer = nullptr;
  active_kind = SND_DRIVER_NONE;
}
