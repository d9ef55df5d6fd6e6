// PNG files of pictures, written without a compression library: the
// image data is one zlib stream of stored (uncompressed) deflate blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit RGB PNG of width x height pixels, rows top to bottom.
std::vector<uint8_t> host_png_encode(int width, int height, const uint8_t *rgb);
// Writes it to path; false when the file cannot be written.
bool host_png_write(const char *path, int width, int height, const uint8_t *rgb);

// The checksums the format uses, over len bytes.
uint32_t host_crc32(const uint8_t *data, size_t len);
uint32_t host_adler32(const uint8_t *data, size_t len);
