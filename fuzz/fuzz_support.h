// What every fuzz target shares: files held in memory (no target touches a
// file of the host), a quiet standard output, a fixed clock in UTC, the
// check that keeps a failing input, and the splitting of an input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace velok::fuzz {

// A property of the code under test failed: report it and end the run, so
// libFuzzer keeps the input as a crash.
#define VELOK_FUZZ_CHECK(cond)                                                           \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

inline constexpr char kProgramId[] = "VELOK 1.22a";

// 2026-12-22 10:00:00 UTC, the time of the end-to-end tests.
inline constexpr std::time_t kFuzzTime = 1797933600;

class FixedClock final : public platform::Clock {
 public:
  std::time_t Now() const override { return kFuzzTime; }
};

// The files of every run; emptied by Reset() before each input.
inline platform::MemoryFiles& Files() {
  static platform::MemoryFiles files;
  return files;
}

// Call from LLVMFuzzerInitialize. Standard output (the progress lines) goes to
// /dev/null; standard error stays for the sanitizers and libFuzzer (run with
// -close_fd_mask=2 to silence the program's own diagnostics too).
inline void SetUpTarget() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::exit(1);
  setenv("TZ", "UTC", 1);
  tzset();
  static const FixedClock clock;
  platform::SetClock(&clock);
  platform::SetMemoryFiles(&Files());
}

// Starts an input with no files and no fault hook.
inline void Reset() {
  Files().Clear();
  platform::SetFaultHook({});
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The separator of the parts of an input: a line of its own, so the seeds stay
// readable text.
inline constexpr std::string_view kPartSeparator = "\n====\n";

// Exactly |count| parts of |input|, split at the first count - 1 separators;
// parts that the input lacks are empty.
inline std::vector<std::string_view> SplitParts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// The bytes of a memory file, or none when it does not exist.
inline std::optional<std::string> FileBytes(const std::string& path) {
  const std::string* bytes = Files().Find(path);
  if (bytes == nullptr) return std::nullopt;
  return *bytes;
}

// LF → CR LF, as a text-mode output writes it.
inline std::string Crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The text as a text-mode read gives it: every CR dropped, a Ctrl-Z ends it.
inline std::string TextModeRead(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c != '\r') text.push_back(c);
  }
  return text;
}

inline std::uint32_t U32At(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
  return v;
}

inline std::uint16_t U16At(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

}  // namespace velok::fuzz
