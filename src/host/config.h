// The configuration reader.
#pragma once

// Reads a configuration file (or, with isText set, the text itself) at the
// given nesting depth. 0 success, 1 failure, 2 a "source" loop.
int readConfigFile(const char *nameOrText, int isText, int depth = 0);
