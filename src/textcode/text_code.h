// Conversion of song texts to the output text code.
#pragma once

#include <cstddef>

// Converts `source` into `destination` (at most size - 1 bytes and a NUL), or
// in place when `destination` is null. Input and output code names may be
// null: the input code is then detected and the output code is the one chosen
// for the run. Callers size the buffer at six times the text length plus one.
void convertText(char *source, char *destination, size_t size, const char *inputCode, const char *outputCode);
