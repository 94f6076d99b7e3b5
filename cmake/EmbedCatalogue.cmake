# cmake -DMO=file.mo -DOUT=file.cpp -DSYMBOL=name -P EmbedCatalogue.cmake
# Writes a source defining the ZOLT_LangCatalogue SYMBOL over the bytes of MO.
file(READ "${MO}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes keep the generated file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${MO}: do not edit.\n"
"#include \"file/ZOLT_LangCatalogues.h\"\n\n"
"namespace {\n\nalignas(4) const unsigned char kBytes[] = {\n${bytes}\n};\n\n}  // namespace\n\n"
"const ZOLT_LangCatalogue ${SYMBOL} = {kBytes, ${size}};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
