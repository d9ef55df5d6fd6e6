// A picture of palette indices, row after row, with the few drawing
// operations the generated pictures need.  Drawing outside the picture is
// clipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace toolkit {

class Image {
 public:
  Image() = default;
  Image(int width, int height, uint8_t fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  uint8_t At(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
  void Set(int x, int y, uint8_t c);
  void Fill(int x, int y, int w, int h, uint8_t c);
  // Copies src with its top-left corner at (x, y); pixels equal to
  // `transparent` are skipped (-1 copies every pixel).
  void Blit(const Image& src, int x, int y, int transparent = -1);
  // Draws an 8-pixel-wide bitmap: bit 7 of each row byte is the leftmost
  // pixel; set bits get colour c, clear bits are left alone.
  void DrawBits(int x, int y, const uint8_t* rows, int nrows, uint8_t c);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace toolkit
