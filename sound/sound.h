// Sound front end.
#pragma once

#include <cstdint>

struct sfx_t;

// The effect of a name (below "sound/", with its extension), added to the
// table when new; null, with a message, for a name too long or a full table.
sfx_t *S_FindName(const char *name);
// Plays a sound at full volume for the local player.
void S_LocalSound(const char *name);
// The server browser's beeps: only when snd_gamespy_sounds is set.
void S_BrowserSound(const char *name);
// Keeps a cached sound warm when a level reuses it.
void S_RetainSound(const char *name);
// The sound of a name, loaded now when precaching; null without sound.
sfx_t *S_PrepareSound(const char *name);
// Empty hooks around the client's precaching.
void S_PreloadBegin();
void S_PreloadEnd();
// volume 0..1.
void S_EmitSound(int entity, int channel, sfx_t *sfx, const float *origin, float volume,
                 float attenuation);
void S_CancelSound(int entity, int channel);
// volume 0..255 and attenuation * 64, as the record carries them.
void S_SpawnStaticSound(sfx_t *sfx, const float *origin, float volume, float attenuation);
// Stops every sound; with clear the output buffer is silenced too.
void S_CancelAllSounds(int clear);
void S_SilenceBuffer();
// Background music from files.
void S_HaltMusic();
void S_PlayWavTrack(const char *intro, const char *loop);
void S_PlayOggTrack(const char *intro, const char *loop);
// The server's background track: its music file or the CD's track.
void CL_PlayBackgroundTrack(int track);

void S_Setup();
// Mixes ahead with the listener at origin facing forward.
void S_RunFrame(const float *origin, const float *forward, const float *right, const float *up);
void S_Teardown();
// The extra mix between frames, from long renderer loops and the menus.
void S_FeedMixer();
// Samples for the music ring: count frames at rate, width 1 (unsigned) or
// 2 (signed) bytes, 1 or 2 channels; music follows s_musicvolume, anything
// else volume.
void S_QueueRawSamples(int count, int rate, int width, int channels, const uint8_t *data,
                       int music);

// 0 none, 1 the wavetable card in GF1 mode, 2 in codec mode.
extern int32_t snd_gus_active;
// Silences the output buffer (the same as S_SilenceBuffer).
inline void S_ClearBuffer() { S_SilenceBuffer(); }
