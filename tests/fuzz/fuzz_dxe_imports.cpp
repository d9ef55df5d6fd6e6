// Runs the module loader's file reader over arbitrary bytes, held in a
// buffer of exactly their size so that any read past them is caught.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dxe/dxe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  dxe_image image;
  std::string error;
  dxe_read_image(bytes.data(), bytes.size(), &image, &error);
  return 0;
}
