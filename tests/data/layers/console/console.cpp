// A module that reaches up: the layer check's own test (layers.upward_include)
// sees the check fail on it. Not compiled.
#include "console/console.h"
#include "bytes.h"
#include "run/velok.h"
