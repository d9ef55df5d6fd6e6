// PNG writing through libpng's simplified interface, which compresses the
// rows with zlib and reports every failure as a zero result.
#include "platform/host/png.h"

#include <png.h>

#include <cstring>

bool host_png_write(const char *path, int width, int height, const unsigned char *rgb) {
  if (width <= 0 || height <= 0 || !rgb) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&image, path, 0, rgb, 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
