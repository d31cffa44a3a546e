// Whether a JAM base holds together, checked with its own few lines (not with
// the production writer): what a reader needs to find every indexed message
// whole, whatever moment a writer was stopped at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velok::test {

class Board;

// The problems of a base given as the bytes of its three files, each as one
// readable line; empty when the base is sound:
//   - the .jhr starts with a 1024-byte fixed header with the JAM signature;
//   - the message headers, walked from offset 1024, are whole ("JAM" and a
//     zero byte, 76 bytes, their subfields) and end exactly at the .jhr's end;
//   - the .jdx holds whole 8-byte records, each on a header found by that
//     walk, numbered by its place, with its text inside the .jdt, and no two
//     on the same header;
//   - the active count equals the indexed messages or is one lower.
std::vector<std::string> CheckJamBase(std::string_view jhr, std::string_view jdt, std::string_view jdx);
// The same for the base |base| (no extension) of |board|; a missing file
// counts as empty.
std::vector<std::string> CheckJamBase(const Board& board, std::string_view base);

}  // namespace velok::test
