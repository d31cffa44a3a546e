// The fault hooks: each holds its function and puts a plain forwarder to it
// into the host layer's fault points while one is installed.
#include <string>
#include <utility>

#include "platform/host_calls.h"
#include "platform/testing/testing.h"

namespace velok::platform {
namespace {

FaultHook& FileHook() {
  static FaultHook hook;
  return hook;
}

AllocationHook& AllocHook() {
  static AllocationHook hook;
  return hook;
}

bool FileFailsByHook(FaultOp op, const std::string& path) { return FileHook()(op, path); }

bool AllocationFailsByHook(Allocation what) { return AllocHook()(what); }

}  // namespace

void SetFaultHook(FaultHook hook) {
  FileHook() = std::move(hook);
  internal::g_fault_points.FileFails = FileHook() ? FileFailsByHook : nullptr;
}

void SetAllocationHook(AllocationHook hook) {
  AllocHook() = std::move(hook);
  internal::g_fault_points.AllocationFails = AllocHook() ? AllocationFailsByHook : nullptr;
}

}  // namespace velok::platform
