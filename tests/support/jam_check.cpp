/*
 * Checks the three files of a base against each other. The .jhr is walked header by header into a
 * map from offset to text range; each whole .jdx record is then looked up in that map, its message
 * number and text range are checked, and the active count is compared last. Findings are collected
 * as text, so one call can report several. The walk ends at the first bad header, because the next
 * offset is known only from a whole one.
 */
#include "support/jam_check.h"

#include <cstddef>
#include <cstdint>
#include <map>

#include "support/board.h"

namespace velok::test {
namespace {

constexpr std::size_t kFixed = 1024, kHeader = 76, kIndexRecord = 8;
constexpr std::string_view kSignature("JAM\0", 4);

// Reads four bytes, lowest first, from the top one down. There is no bounds check, so the caller
// must have made sure that at + 4 lies inside |b|.
std::uint32_t Get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::vector<std::string> CheckJamBase(std::string_view jhr, std::string_view jdt, std::string_view jdx) {
  std::vector<std::string> problems;
  auto problem = [&problems](std::string text) { problems.push_back(std::move(text)); };
  // The return also protects the reads at offsets 12 and 20 further down.
  if (jhr.size() < kFixed || jhr.substr(0, 4) != kSignature) {
    problem(".jhr has no fixed header (" + std::to_string(jhr.size()) + " bytes)");
    return problems;
  }

  // Every whole message header from 1024 on: offset -> its text (offset, length).
  std::map<std::size_t, std::pair<std::uint64_t, std::uint64_t>> headers;
  std::size_t at = kFixed;
  while (at < jhr.size()) {
    if (jhr.size() - at < kHeader) {
      problem(".jhr ends in a torn header at " + std::to_string(at) + " (" + std::to_string(jhr.size() - at) +
              " bytes)");
      break;
    }
    if (jhr.substr(at, 4) != kSignature) {
      problem(".jhr has no message header signature at " + std::to_string(at));
      break;
    }
    // Added in 64 bits so that a huge subfield length cannot wrap round to a small end. A header
    // at 1024 with 20 subfield bytes ends at 1024 + 76 + 20 = 1120.
    const std::uint64_t end = at + kHeader + std::uint64_t{Get32(jhr, at + 8)};
    if (end > jhr.size()) {
      problem(".jhr header at " + std::to_string(at) + " has subfields past the end (" + std::to_string(end) + " > " +
              std::to_string(jhr.size()) + ")");
      break;
    }
    headers[at] = {Get32(jhr, at + 60), Get32(jhr, at + 64)};
    // The end is at least 76 past |at|, so the walk moves forward at each step.
    at = static_cast<std::size_t>(end);
  }

  if (jdx.size() % kIndexRecord != 0) {
    problem(".jdx ends in a torn record (" + std::to_string(jdx.size()) + " bytes)");
  }
  const std::uint32_t base_number = Get32(jhr, 20);
  std::map<std::uint32_t, std::size_t> record_of_header;
  const std::size_t records = jdx.size() / kIndexRecord;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string which = ".jdx record " + std::to_string(i);
    const std::uint32_t offset = Get32(jdx, i * kIndexRecord + 4);
    const auto header = headers.find(offset);
    if (header == headers.end()) {
      problem(which + " points at " + std::to_string(offset) + ", not at a whole message header");
      continue;
    }
    // emplace keeps the first record on an offset, so a third record on it is also reported
    // against the first.
    const auto [first, inserted] = record_of_header.emplace(offset, i);
    if (!inserted) {
      problem(which + " shares the header at " + std::to_string(offset) + " with record " +
              std::to_string(first->second));
    }
    const std::uint32_t number = Get32(jhr, offset + 48);
    if (number != static_cast<std::uint32_t>(base_number + i)) {
      problem(which + " is on message number " + std::to_string(number) + ", not " + std::to_string(base_number + i));
    }
    const auto [text_at, text_len] = header->second;
    // Both values come from 32-bit fields but are held in 64 bits, so the sum cannot wrap; a text
    // ending exactly at the .jdt's end passes.
    if (text_at + text_len > jdt.size()) {
      problem(which + ": text " + std::to_string(text_at) + "+" + std::to_string(text_len) + " past the .jdt's end (" +
              std::to_string(jdt.size()) + ")");
    }
  }

  const std::uint32_t active = Get32(jhr, 12);
  if (active != records && active + 1 != records) {
    problem("active count " + std::to_string(active) + " for " + std::to_string(records) + " indexed messages");
  }
  return problems;
}

std::vector<std::string> CheckJamBase(const Board& board, std::string_view base) {
  const JamFiles files = JamFilesOf(base);
  return CheckJamBase(board.Read(files.Header), board.Read(files.Text), board.Read(files.Index));
}

}  // namespace velok::test
