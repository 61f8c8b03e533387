#pragma once

// The identifiers live with the tree's words in parameters/, below both the
// processor and the presets; this only forwards there.
#include "parameters/KVParameterId.h"
