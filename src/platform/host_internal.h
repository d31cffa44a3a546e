// What the host files share with the host-independent part of the layer.
#pragma once

#include <ctime>

#include "platform/host.h"

namespace velok::platform::internal {

// The C library mode string of |mode| (always binary).
const char* ModeString(OpenMode mode);

// |t| converted to local time by the C library, the zone read afresh (TZ
// honoured).
std::tm ConvertToLocalTime(std::time_t t);

}  // namespace velok::platform::internal
