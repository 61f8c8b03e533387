#include "KVOscillator.h"
