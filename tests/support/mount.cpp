/*
 * Mounts a size-limited tmpfs for the guard's lifetime and can fill it up to a chosen number of
 * free blocks.
 */
#include "support/mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace velok::test {

ScopedTmpfs::ScopedTmpfs(const std::string& dir, std::size_t size_kb, const std::string& extra) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string options = "size=" + std::to_string(size_kb) + "k" + (extra.empty() ? "" : "," + extra);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason_ = "cannot mount a tmpfs (" + options + ") on " + dir + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
  // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::Fill(const std::string& name, std::size_t free_blocks) const {
  constexpr std::size_t kBlock = 4096;
  const std::string path = dir_ + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(kBlock, 'x');
  // Only whole blocks are counted; a short last write is cut off by the truncation below. With 256
  // blocks written and 2 to free, 254 are kept.
  off_t size = 0;
  while (::write(fd, block.data(), kBlock) == static_cast<ssize_t>(kBlock)) size += static_cast<off_t>(kBlock);
  const off_t keep = size - static_cast<off_t>(free_blocks * kBlock);
  const bool ok = keep >= 0 && ::ftruncate(fd, keep) == 0;
  // close comes first in the condition so that the descriptor is released even when truncating
  // failed.
  return ::close(fd) == 0 && ok;
}

}  // namespace velok::test
