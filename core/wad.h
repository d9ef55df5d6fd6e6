// Wad files: the one archive of start-up pictures (gfx.wad).
#pragma once

void W_LoadWadFile(const char *filename);
