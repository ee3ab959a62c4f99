// Elementary functions built from IEEE basic operations only, so load-time
// tables (filter taps, transform twiddles, note boundaries) come out bit for
// bit the same whichever C library the program runs on.
#pragma once

double detSin(double x);
double detCos(double x);
double detLog(double x);   // natural logarithm, x > 0
double detExp2(double y);  // 2 raised to y
double detLog10(double x);
