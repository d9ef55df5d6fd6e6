// PNG files of pictures, written through libpng.
#pragma once

// Writes an 8-bit RGB PNG of width x height pixels (rows top to bottom) to
// path; false when the file cannot be written.
bool host_png_write(const char *path, int width, int height, const unsigned char *rgb);
