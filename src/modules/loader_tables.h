// What a module file gives the library's loaders to index their own fixed
// tables with, checked before the library reads the file: a few loaders take
// such an index from the file as it is.
#pragma once

class ByteReader;

// The bytes of one module from their first byte: null when the library's
// loaders can read them without indexing past a table of theirs (or when they
// are of no format checked here), else what is wrong, as a phrase for a
// message. Reads only as far as the check needs.
const char *loaderTableProblem(ByteReader &bytes);
