// What every fuzz target shares: a scratch directory of its own, a quiet
// console, a fixed clock, and small file helpers.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// 2026-12-22 10:00:00 UTC, the time of the end-to-end tests.
class FixedClock final : public platform::Clock {
 public:
  std::time_t Now() const override { return 1797933600; }
};

inline std::filesystem::path& ScratchDirectory() {
  static std::filesystem::path dir;
  return dir;
}

// libFuzzer reads its arguments after LLVMFuzzerInitialize, from the current
// directory: corpus directories and file flags given relative to where the
// fuzzer was started are made absolute here, and crash files go to that
// directory unless -artifact_prefix says otherwise.
inline void AnchorArguments(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::filesystem::path started = std::filesystem::current_path();
  auto anchored = [&](std::string_view path) {
    return path.empty() || path.front() == '/' ? std::string(path) : (started / path).string();
  };
  bool has_artifact_prefix = false;
  args.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg.front() != '-') {
      arg = anchored(arg);
      continue;
    }
    for (const std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                        "-seed_inputs=", "-features_dir=", "-mutation_graph_file="}) {
      if (arg.starts_with(flag) && arg.size() > flag.size()) {
        const std::string value = arg.substr(flag.size());
        std::string path = anchored(value);
        // A prefix naming a directory keeps its closing slash.
        if (flag == "-artifact_prefix=" && value.back() == '/' && path.back() != '/') path += '/';
        arg = std::string(flag) + path;
      }
    }
    if (arg.starts_with("-artifact_prefix=")) has_artifact_prefix = true;
  }
  if (!has_artifact_prefix) args.push_back("-artifact_prefix=" + started.string() + "/");
  pointers.clear();
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

// Creates a fresh directory under the system's temporary directory and makes
// it the current one, so every relative path the code opens lands there; the
// directory is removed when the fuzzer exits normally. Standard output (the
// progress lines) goes to /dev/null; standard error stays for the sanitizers
// and libFuzzer (run with -close_fd_mask=2 to silence the diagnostics too).
inline void EnterScratchDirectory(const char* target, int* argc, char*** argv) {
  AnchorArguments(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "velok-fuzz-").string();
  pattern += target;
  pattern += "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("velok fuzz: scratch directory");
    std::exit(1);
  }
  ScratchDirectory() = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(ScratchDirectory(), ec);
  });
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::exit(1);
  setenv("TZ", "UTC", 1);
  tzset();
  static const FixedClock clock;
  platform::SetClock(&clock);
}

// Removes everything the runs left in the scratch directory.
inline void EmptyScratchDirectory() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::perror("velok fuzz: write");
    std::exit(1);
  }
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace velok::fuzz
