// Texts for the run-time library's error numbers.
#pragma once

// Text for a run-time error number.
const char *errorText(int errnum);
