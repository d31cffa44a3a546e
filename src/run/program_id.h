// The program identifier: "VELOK 1.22a", or "VELOK/16 1.22a" in the /16 build.
#pragma once

#include <string>

namespace velok {

const std::string& ProgramId();

}  // namespace velok
