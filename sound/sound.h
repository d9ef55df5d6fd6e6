// Sound front end.
#pragma once

struct sfx_t;

// Plays a sound at full volume for the local player.
void S_LocalSound(const char *name);
// The server browser's beeps: played like S_LocalSound, only while
// snd_gamespy_sounds is nonzero.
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
// Background music from files.
void S_HaltMusic();
void S_PlayWavTrack(const char *intro, const char *loop);
void S_PlayOggTrack(const char *intro, const char *loop);

void S_Setup();
// Mixes ahead with the listener at origin facing forward.
void S_RunFrame(const float *origin, const float *forward, const float *right, const float *up);
void S_Teardown();
// Mixes ahead of the play position during long drawing work.
void S_FeedMixer();
// Silences the output buffer.
void S_ClearBuffer();
