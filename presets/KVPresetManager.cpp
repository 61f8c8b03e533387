#include "KVPresetManager.h"
