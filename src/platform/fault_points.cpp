// The fault points of the host layer: empty in the programs, filled by the
// testing library.
#include "platform/fault_points.h"
#include "platform/host_calls.h"

namespace velok::platform {

namespace internal {
constinit FaultPoints g_fault_points;
}  // namespace internal

bool AllocationFails(Allocation what) {
  const internal::FaultPoints& points = internal::g_fault_points;
  return points.AllocationFails != nullptr && points.AllocationFails(what);
}

}  // namespace velok::platform
