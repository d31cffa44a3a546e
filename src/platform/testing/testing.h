// The host layer's testing library, linked by the tests and the fuzz
// targets only, never by the programs: fault hooks that make a file
// operation or one of the run's own allocations fail, and files held in
// memory in place of the host's. Each puts itself into the host layer's
// seam (platform/host_calls.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fault_points.h"
#include "platform/host_calls.h"

namespace velok::platform {

// A file operation's fault hook: when it returns true for |op| on |path|,
// the operation fails.
using FaultHook = std::function<bool(FaultOp op, const std::string& path)>;
// Installs |hook| (empty to remove).
void SetFaultHook(FaultHook hook);

// An allocation's fault hook: when it returns true, the allocation |what|
// fails as if the memory had run out.
using AllocationHook = std::function<bool(Allocation what)>;
// Installs |hook| (empty to remove).
void SetAllocationHook(AllocationHook hook);

// A pause's hook: while installed, SleepMilliseconds calls it in place of the
// host's sleep (no time passes), so a test sees each pause the JAM lock's
// retries make and may act on it, as another node releasing its lock.
using SleepHook = std::function<void(int ms)>;
// Installs |hook| (empty: the host's sleep again).
void SetSleepHook(SleepHook hook);

// Files held in memory instead of the host's, for tests and fuzzing. While a
// set is installed, every open, FileExists, IdentifyFile and QueryPath looks
// only at the set, by the path as the host would open it: the separator rule
// applied, empty and "." parts dropped, ".." taking back the part before it,
// as on a disk without links. The reading modes open a file the set holds,
// the creating modes add a missing one, and no file of the host is touched.
// Everything above the host's descriptor calls (the buffer, the fault hook)
// works as on a disk file. The byte-0 lock of a memory file is held by one
// open file at a time, and a lock its holder closes without releasing stays
// held (the weakest of the hosts' promises: Windows does not promise the
// release at the close). The folders are the current folder and the paths
// leading to memory files; each has an identity of its own. A memory file
// stays valid while it is open, even when the set drops it.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Puts a file of |bytes| at |path|, in place of any file there.
  void Put(const std::string& path, std::string_view bytes);
  // The bytes of |path|, or nullptr when the set holds no such file.
  const std::string* Find(const std::string& path) const;
  void Remove(const std::string& path);
  void Clear();
  // The next |opens| opens of |path| fail as a sharing violation, as while
  // another program holds the file open without sharing it (Windows).
  void RefuseOpensBySharing(const std::string& path, int opens);

  struct Node;  // one file: its bytes, its identity, who holds its lock

 private:
  friend struct MemoryFilesAccess;
  std::map<std::string, std::shared_ptr<Node>> files_;
};
// Installs |files| (nullptr restores the host's files). Not owned; files
// still open when it is removed stay readable and writable until closed.
void SetMemoryFiles(MemoryFiles* files);

}  // namespace velok::platform
