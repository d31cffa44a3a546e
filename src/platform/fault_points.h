// The run's own fault points that a test may trigger.
#pragma once

namespace velok::platform {

// The run's own allocations that a test may make fail, each a named fault
// point: the rankings' tables, and the storage of a control-file line.
enum class Allocation { kRankings, kControlFileLine };
// True when a test has made the allocation |what| fail; always false in the
// programs, which have no fault points installed.
bool AllocationFails(Allocation what);

}  // namespace velok::platform
