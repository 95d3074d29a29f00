# cmake -DINPUT=<lang.mo> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DBROTLI=<brotli> -P EmbedCatalogue.cmake
# A compiled catalogue, Brotli-compressed (the program has the decoder for
# its start page already), as a byte array in shell::platform::catalogues,
# so the Windows program carries its texts in the executable.
execute_process(COMMAND "${BROTLI}" --quality=11 --stdout "${INPUT}" OUTPUT_FILE "${OUTPUT}.br"
                COMMAND_ERROR_IS_FATAL ANY)
file(READ "${OUTPUT}.br" hex HEX)
file(REMOVE "${OUTPUT}.br")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 24 bytes, for the compiler's and a reader's sake.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time, Brotli-compressed.\n#include <cstddef>\n\n"
  "namespace shell::platform::catalogues {\n"
  "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}};\n"
  "const std::size_t ${SYMBOL}Size = ${size};\n}  // namespace shell::platform::catalogues\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
