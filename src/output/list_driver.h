// The instrument-usage listing driver ('l').
#pragma once

#include "output/output.h"

extern OutputDriver listOutputDriver;
