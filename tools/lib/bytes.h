// Byte buffers and files for the game-data tools.  Errors are thrown as
// tool_error with a message that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

using Bytes = std::vector<uint8_t>;

struct tool_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void PutLE32(Bytes& out, int32_t v);
void PutBytes(Bytes& out, std::string_view text);
void PutZeros(Bytes& out, size_t n);
int32_t GetLE32(const uint8_t* p);

Bytes ReadFile(const std::filesystem::path& path);
// Writes the whole file, creating its parent directories first.  The file
// is written under a temporary name and renamed, so a reader never sees a
// half-written file.
void WriteFile(const std::filesystem::path& path, const Bytes& data);

}  // namespace toolkit
