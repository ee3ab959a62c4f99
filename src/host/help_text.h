// The version banner and the help text of -h, written line by line with
// "\r\n" after each line.
#pragma once

#include <cstdio>

constexpr const char *kProductName = "Kestrune";
constexpr const char *kVersionText = "2.11.3";

void writeVersionBanner(FILE *out);
// Names the program as playerSettings.programName gives it.
void writeHelpText(FILE *out);
