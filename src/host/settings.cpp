// The one instance of the run settings, with its initial values.
#include "host/settings.h"

PlayerSettings playerSettings;
