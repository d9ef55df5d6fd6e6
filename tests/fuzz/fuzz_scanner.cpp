// The text scanner and the number and path helpers over arbitrary text
// (entity strings, scripts and savegames come from files).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  const char *p = text.c_str();
  while ((p = COM_ScanToken(p))) {
    Str_ToInt(scantoken);
    Str_ToFloat(scantoken);
  }
  char out[64];
  COM_StemName(text.c_str(), out, sizeof out);
  COM_DirectoryPart(text.c_str(), out, sizeof out);
  COM_DropExtension(text.c_str(), out, sizeof out);
  COM_ExtensionOf(text.c_str());
  return 0;
}
