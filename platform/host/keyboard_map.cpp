// USB HID usages to set-1 scancodes.
#include "platform/host/keyboard_map.h"

namespace {
enum : uint8_t { EXT = 1, GREY = 2, SLASH = 4, PRINT = 8, PAUSE = 16 };

struct key {
  uint8_t code, flags;
};

key Lookup(int usage) {
  // Letters a-z (usages 04h-1Dh).
  static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // Usages 28h-38h: Enter, Escape, Backspace, Tab, Space, - = [ ] \ #
  // ; ' ` , . /
  static const uint8_t punct[17] = {0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B,
                                    0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35};
  // Usages 53h-63h: Num Lock, keypad / * - + Enter 1-9 0 .
  static const key keypad[17] = {{0x45, 0},   {0x35, EXT | SLASH}, {0x37, 0}, {0x4A, 0},
                                 {0x4E, 0},   {0x1C, EXT},         {0x4F, 0}, {0x50, 0},
                                 {0x51, 0},   {0x4B, 0},           {0x4C, 0}, {0x4D, 0},
                                 {0x47, 0},   {0x48, 0},           {0x49, 0}, {0x52, 0},
                                 {0x53, 0}};
  // Usages 46h-52h: Print Screen, Scroll Lock, Pause, Insert, Home,
  // Page Up, Delete, End, Page Down, Right, Left, Down, Up.
  static const key block[13] = {{0x37, PRINT},       {0x46, 0},           {0x45, PAUSE},
                                {0x52, EXT | GREY},  {0x47, EXT | GREY},  {0x49, EXT | GREY},
                                {0x53, EXT | GREY},  {0x4F, EXT | GREY},  {0x51, EXT | GREY},
                                {0x4D, EXT | GREY},  {0x4B, EXT | GREY},  {0x50, EXT | GREY},
                                {0x48, EXT | GREY}};
  // Usages E0h-E7h: left Ctrl, Shift, Alt, GUI, right Ctrl, Shift, Alt,
  // GUI.
  static const key mods[8] = {{0x1D, 0}, {0x2A, 0},   {0x38, 0},   {0x5B, EXT},
                              {0x1D, EXT}, {0x36, 0}, {0x38, EXT}, {0x5C, EXT}};
  if (usage >= 0x04 && usage <= 0x1D) return {letters[usage - 0x04], 0};
  if (usage >= 0x1E && usage <= 0x27) return {uint8_t(0x02 + usage - 0x1E), 0};  // 1-9, 0
  if (usage >= 0x28 && usage <= 0x38) return {punct[usage - 0x28], 0};
  if (usage == 0x39) return {0x3A, 0};                                            // Caps Lock
  if (usage >= 0x3A && usage <= 0x43) return {uint8_t(0x3B + usage - 0x3A), 0};  // F1-F10
  if (usage == 0x44) return {0x57, 0};                                            // F11
  if (usage == 0x45) return {0x58, 0};                                            // F12
  if (usage >= 0x46 && usage <= 0x52) return block[usage - 0x46];
  if (usage >= 0x53 && usage <= 0x63) return keypad[usage - 0x53];
  if (usage == 0x64) return {0x56, 0};        // the key left of Z on ISO keyboards
  if (usage == 0x65) return {0x5D, EXT};      // Application
  if (usage >= 0xE0 && usage <= 0xE7) return mods[usage - 0xE0];
  return {0, 0};
}
}  // namespace

std::vector<uint8_t> host_keyboard::bytes(int usage, bool down) {
  key k = Lookup(usage);
  if (k.code == 0) return {};
  if (usage == 0xE1) left_shift = down;
  if (usage == 0xE5) right_shift = down;
  if (usage == 0x53 && down) num_lock = !num_lock;
  if (k.flags & PAUSE) return down ? std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}
                                   : std::vector<uint8_t>{};
  if (k.flags & PRINT)
    return down ? std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x37}
                : std::vector<uint8_t>{0xE0, 0xB7, 0xE0, 0xAA};
  // Around the grey keys the keyboard undoes a held shift (or, with Num
  // Lock on, adds one) so that a PC/XT-era program sees the cursor key;
  // keypad / only undoes a held shift.
  std::vector<uint8_t> before, after;
  bool shifted = left_shift || right_shift;
  if ((k.flags & (GREY | SLASH)) && shifted) {
    if (left_shift) before.insert(before.end(), {0xE0, 0xAA});
    if (right_shift) before.insert(before.end(), {0xE0, 0xB6});
    if (right_shift) after.insert(after.end(), {0xE0, 0x36});
    if (left_shift) after.insert(after.end(), {0xE0, 0x2A});
  } else if ((k.flags & GREY) && num_lock) {
    before = {0xE0, 0x2A};
    after = {0xE0, 0xAA};
  }
  std::vector<uint8_t> out;
  if (down) out = before;
  if (k.flags & EXT) out.push_back(0xE0);
  out.push_back(down ? k.code : uint8_t(k.code | 0x80));
  if (!down) out.insert(out.end(), after.begin(), after.end());
  return out;
}

std::vector<uint8_t> host_keyboard_type(char c) {
  // The four letter rows and the digit row in key order, unshifted and
  // shifted, from the key whose code starts each run.
  struct run {
    uint8_t first;
    const char *plain, *shifted;
  };
  static const run rows[] = {{0x02, "1234567890-=", "!@#$%^&*()_+"},
                             {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
                             {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
                             {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
                             {0x39, " ", ""}};
  uint8_t code = 0;
  bool shift = false;
  switch (c) {
    case '\n': code = 0x1C; break;
    case '\b':
    case 0x7F: code = 0x0E; break;
    case '\t': code = 0x0F; break;
    default:
      for (const run &r : rows)
        for (int i = 0; r.plain[i] && !code; i++) {
          if (r.plain[i] == c) code = uint8_t(r.first + i);
          if (r.shifted[i] == c) {
            code = uint8_t(r.first + i);
            shift = true;
          }
        }
  }
  if (!code) return {};
  if (!shift) return {code, uint8_t(code | 0x80)};
  return {0x2A, code, uint8_t(code | 0x80), 0xAA};
}
