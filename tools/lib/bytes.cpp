/*
 * Appends little-endian fields to growing buffers, and reads or writes whole files, throwing
 * tool_error on failure. The Put functions add at the end, so the order of calls is the order of
 * fields in the format being built.
 */
#include "tools/lib/bytes.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace toolkit {

void PutLE32(Bytes& out, int32_t v) {
  // Unsigned, so that a negative value is split into its two's complement bytes: -2 gives FE FF FF
  // FF.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutBytes(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void PutZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

int32_t GetLE32(const uint8_t* p) {
  // Each byte is widened to unsigned first, since shifting a promoted int by 24 could reach the
  // sign bit. The caller must guarantee four readable bytes.
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error code a missing path simply yields false, and so ends in tool_error instead of a
  // filesystem exception.
  if (!std::filesystem::is_regular_file(path, ec))
    throw tool_error(path.string() + ": not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw tool_error(path.string() + ": cannot open");
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw tool_error(path.string() + ": read error");
  return data;
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw tool_error(path.parent_path().string() + ": " + ec.message());
  std::filesystem::path tmp = path;
  // Appended to the full name, so the temporary file lies in the target's directory and the rename
  // need not cross file systems.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw tool_error(tmp.string() + ": cannot create");
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so a full disk may show only now; the state is tested after it
    // for that reason.
    out.close();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      throw tool_error(tmp.string() + ": write error");
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw tool_error(path.string() + ": cannot replace");
  }
}

}  // namespace toolkit
