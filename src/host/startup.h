// The steps of a run's start before the play list: initialising the
// settings, the standard configuration search, the late configuration and
// finishing the settings.
#pragma once

#include <cstdint>
#include <string>

// Interfaces that run without file names (none of them exists in this library).
constexpr const char *kListFreeInterfaces = "kmqagrwA";

// Sets what every run starts from; the first call in the process also sets up
// the process-wide parts.
void initialiseRun();
// The id letter of the current WRD tracer (0 when none is open); the host
// interface leaves out time messages for the console tracer.
int32_t currentTracerId();

// The standard configuration places: systemConfigDir + separator +
// "KESTRUNE.CFG", then executableDir + "KESTRUNE.CFG".
std::string systemConfigPath();
std::string programConfigPath();

// Reads the two standard files and the home configuration. Never fails the run.
void readStandardConfiguration();

// The -L fallback and the -x texts; returns the number of errors, plus one when
// no configuration at all was read.
int readLateConfiguration();

// Output rate, working channel sets and the -B fragment count.
void finishSettings();
