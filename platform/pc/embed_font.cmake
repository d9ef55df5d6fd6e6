# Writes OUT, a C++ source holding the bytes of IN (none when IN is empty
# or missing) as standin_console_font.
set(bytes "")
set(size 0)
if(IN AND EXISTS "${IN}")
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
endif()
file(WRITE "${OUT}"
  "// Generated from a PC console font at build time.\n"
  "extern const unsigned char standin_console_font[];\n"
  "extern const unsigned int standin_console_font_size;\n"
  "const unsigned char standin_console_font[] = {${bytes}0};\n"
  "const unsigned int standin_console_font_size = ${size};\n")
