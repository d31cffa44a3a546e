// (stub, replaced by the JAM writer)
#include "notices/jam.h"

namespace velok {
void AddJamSubfield(std::vector<std::uint8_t>&, std::uint16_t, std::string_view) {}
bool AppendJamMessage(const std::string&, const JamMessage&) { return false; }
}  // namespace velok
