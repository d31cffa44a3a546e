// A small tmpfs mounted for one test, to run the program against a file
// system that fills up. Mounting needs root; where it is not permitted the
// guard says why, for the test's skip.
#pragma once

#include <cstddef>
#include <string>

namespace velok::test {

class ScopedTmpfs {
 public:
  // Mounts a tmpfs of |size_kb| KiB on |dir| (created when missing), with
  // the mount options |extra| ("casefold") besides its size.
  ScopedTmpfs(const std::string& dir, std::size_t size_kb, const std::string& extra = "");
  ~ScopedTmpfs();  // unmounts
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }  // why it is not mounted
  // Fills the file system with the file |name| until no block is left, then
  // frees |free_blocks| blocks of 4 KiB again. False when that fails.
  bool Fill(const std::string& name, std::size_t free_blocks) const;

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace velok::test
