// What the host files share with the host-independent part of the layer.
#pragma once

#include "platform/host.h"

namespace velok::platform::internal {

// The C library mode string of |mode| (always binary).
const char* ModeString(OpenMode mode);

}  // namespace velok::platform::internal
