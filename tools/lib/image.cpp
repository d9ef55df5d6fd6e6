/*
 * Stores a grid of palette indices and draws on it. Fill, Blit and DrawBits put each pixel through
 * Set, whose bounds check does the clipping for them, so shapes may hang over an edge.
 */
#include "tools/lib/image.h"

#include <stdexcept>

namespace toolkit {

Image::Image(int width, int height, uint8_t fill) : width_(width), height_(height) {
  // Dividing keeps width * height within 2^30 without computing a product that could overflow int.
  if (width < 0 || height < 0 || (width > 0 && height > (1 << 30) / width))
    throw std::invalid_argument("Image: bad size");
  pixels_.assign(size_t(width) * size_t(height), fill);
}

void Image::Set(int x, int y, uint8_t c) {
  if (Contains(x, y)) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void Image::Fill(int x, int y, int w, int h, uint8_t c) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) Set(i, j, c);
}

void Image::Blit(const Image& src, int x, int y, int transparent) {
  for (int j = 0; j < src.height(); j++)
    for (int i = 0; i < src.width(); i++) {
      uint8_t c = src.At(i, j);
      if (c != transparent) Set(x + i, y + j, c);
    }
}

void Image::DrawBits(int x, int y, const uint8_t* rows, int nrows, uint8_t c) {
  for (int j = 0; j < nrows; j++)
    for (int i = 0; i < 8; i++)
      if (rows[j] & (0x80 >> i)) Set(x + i, y + j, c);
}

}  // namespace toolkit
