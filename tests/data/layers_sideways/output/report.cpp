// A module that reaches sideways: output and notices stand side by side, so
// neither may use the other. The layer check's own test
// (layers.sideways_include) sees the check fail on it. Not compiled.
#include "output/report.h"
#include "board/output_guard.h"
#include "notices/jam.h"
