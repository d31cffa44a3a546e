// What the host files share with the host-independent part of the layer.
#pragma once

#include "platform/host.h"

namespace velok::platform::internal {

// The C library mode string of |mode| (always binary).
const char* ModeString(OpenMode mode);

// The MemoryFiles installed, or nullptr when the host's files are used.
MemoryFiles* InstalledMemoryFiles();

}  // namespace velok::platform::internal
