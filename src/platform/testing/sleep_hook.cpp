// The pause's hook: it holds its function and puts a plain forwarder to it
// into the host layer's seam while one is installed.
#include <utility>

#include "platform/host_calls.h"
#include "platform/testing/testing.h"

namespace velok::platform {
namespace {

SleepHook& Hook() {
  static SleepHook hook;
  return hook;
}

// The host's own sleep, kept while a hook stands in for it.
void (*g_host_sleep)(int ms) = nullptr;

void SleepByHook(int ms) { Hook()(ms); }

}  // namespace

void SetSleepHook(SleepHook hook) {
  if (g_host_sleep == nullptr) g_host_sleep = internal::g_host_calls.Sleep;
  Hook() = std::move(hook);
  internal::g_host_calls.Sleep = Hook() ? SleepByHook : g_host_sleep;
}

}  // namespace velok::platform
