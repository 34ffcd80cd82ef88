# cmake -DIN=file -DOUT=file.cpp -DSYMBOL=name -P EmbedBytes.cmake
# Writes a C++ source defining `extern const uint8_t SYMBOL[]` with IN's bytes.
file(READ ${IN} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\n#include <cstdint>\n"
     "extern const uint8_t ${SYMBOL}[${_size}];\nconst uint8_t ${SYMBOL}[${_size}] = {\n${_bytes}};\n")
file(RENAME ${OUT}.tmp ${OUT})
