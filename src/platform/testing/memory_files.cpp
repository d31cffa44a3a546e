// Files held in memory, at the level of the host's descriptor calls: the
// first set installed puts the calls below into the host layer's seam in
// place of the host's, for the rest of the process. While a set is
// installed, each open gives a descriptor of a memory file, and every call
// on such a descriptor works on its bytes; every other descriptor, and every
// path while no set is installed, goes on to the host's own calls. The File
// above (its buffer, its fault hook) and every caller cannot tell memory
// files from disk files.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/host_calls.h"
#include "platform/paths.h"
#include "platform/testing/testing.h"

namespace velok::platform {

struct MemoryFiles::Node {
  std::string bytes;
  std::uint64_t serial = 0;     // the file's identity within the memory volume
  std::uint64_t locked_by = 0;  // the open (its serial) holding the byte-0 lock; 0: none
  int unshared_opens = 0;       // opens still to be refused as a sharing violation
};

// What the descriptor calls need of a set.
struct MemoryFilesAccess {
  static std::map<std::string, std::shared_ptr<MemoryFiles::Node>>& Files(MemoryFiles& set) { return set.files_; }
};

namespace {

// Host descriptors are small numbers: the memory files' start far above them.
constexpr int kFirstMemoryDescriptor = 1 << 24;
// The volume of every memory file's identity.
constexpr std::uint64_t kMemoryVolume = 0x4D454D4F5259;  // "MEMORY"

struct OpenMemoryFile {
  std::shared_ptr<MemoryFiles::Node> node;
  std::uint64_t serial = 0;  // this open's own, never given to another
  std::size_t at = 0;        // may lie past the end, as a seek of the host may
  bool readable = false;
  bool writable = false;
  bool append = false;
};

MemoryFiles* g_installed = nullptr;
// The host's own calls, as the seam held them before the memory files took
// their place.
internal::HostCalls g_host{};
std::uint64_t g_next_serial = 1;

std::map<int, OpenMemoryFile>& Descriptors() {
  static std::map<int, OpenMemoryFile> open;
  return open;
}

OpenMemoryFile* Memory(int fd) {
  if (fd < kFirstMemoryDescriptor) return nullptr;
  const auto found = Descriptors().find(fd);
  return found == Descriptors().end() ? nullptr : &found->second;
}

std::shared_ptr<MemoryFiles::Node> NewNode(std::string_view bytes) {
  auto node = std::make_shared<MemoryFiles::Node>();
  node->bytes = std::string(bytes);
  node->serial = g_next_serial++;
  return node;
}

// The lowest free memory descriptor.
int FreeDescriptor() {
  int fd = kFirstMemoryDescriptor;
  for (const auto& [used, file] : Descriptors()) {
    if (used != fd) break;
    ++fd;
  }
  return fd;
}

using FileMap = std::map<std::string, std::shared_ptr<MemoryFiles::Node>>;

// The name of a memory file or folder: the parts of the path without the
// empty ones and ".", each ".." taking back the part before it, joined by
// '/'. So "./mail//UP.jhr" and "mail/../mail/UP.jhr" name one file, as on a
// disk without links; "" is the current folder.
std::string KeyOf(std::string_view host_path) {
  const bool rooted = !host_path.empty() && IsSeparator(host_path.front());
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= host_path.size()) {
    std::size_t end = at;
    while (end < host_path.size() && !IsSeparator(host_path[end])) ++end;
    const std::string_view part = host_path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string key = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key.push_back('/');
    key.append(parts[i]);
  }
  return key;
}

// A folder is the current folder or a name leading to memory files.
bool IsFolder(const FileMap& files, const std::string& key) {
  if (key.empty()) return true;
  const std::string dir = key.back() == '/' ? key : key + '/';
  const auto next = files.lower_bound(dir);
  return next != files.end() && next->first.starts_with(dir);
}

// A folder's identity stands for its name, apart from every file's serial.
FileIdentity FolderIdentity(const std::string& key) {
  return FileIdentity{kMemoryVolume, std::uint64_t{1} << 63 | std::hash<std::string>{}(key)};
}

// As on a disk, an empty path names nothing, a path ending in a separator or
// naming a folder never opens, and a file holds no other files.
bool NamesNoFile(const FileMap& files, const std::string& host_path) {
  if (host_path.empty() || IsSeparator(host_path.back())) return true;
  const std::string key = KeyOf(host_path);
  if (IsFolder(files, key)) return true;
  for (std::size_t at = 1; at < key.size(); ++at) {
    if (key[at] == '/' && files.contains(key.substr(0, at))) return true;
  }
  return false;
}

int OpenMemory(MemoryFiles& set, const std::string& host_path, OpenMode mode, internal::OpenFacts& facts) {
  facts = {};
  auto& files = MemoryFilesAccess::Files(set);
  if (NamesNoFile(files, host_path)) return -1;
  const std::string key = KeyOf(host_path);
  auto found = files.find(key);
  if (found == files.end()) {
    if (mode == OpenMode::kRead || mode == OpenMode::kReadWriteExisting) return -1;
    found = files.emplace(key, NewNode({})).first;
    facts.Created = true;
  }
  if (found->second->unshared_opens > 0) {
    --found->second->unshared_opens;
    facts.SharingViolation = true;
    return -1;
  }
  const bool input =
      mode == OpenMode::kRead || mode == OpenMode::kReadWriteExisting || mode == OpenMode::kAppendRegular;
  if (input) facts.Identity = FileIdentity{kMemoryVolume, found->second->serial};
  OpenMemoryFile file;
  file.node = found->second;
  file.serial = g_next_serial++;
  file.readable = mode == OpenMode::kRead || mode == OpenMode::kReadWriteExisting;
  file.writable = mode != OpenMode::kRead;
  file.append = mode == OpenMode::kAppend || mode == OpenMode::kAppendRegular;
  if (mode == OpenMode::kCreateTruncate) file.node->bytes.clear();
  const int fd = FreeDescriptor();
  Descriptors().emplace(fd, std::move(file));
  return fd;
}

std::int64_t ReadMemory(OpenMemoryFile& file, std::uint8_t* into, std::size_t n) {
  if (!file.readable) return -1;
  const std::string& bytes = file.node->bytes;
  if (file.at >= bytes.size()) return 0;
  const std::size_t got = std::min(n, bytes.size() - file.at);
  std::memcpy(into, bytes.data() + file.at, got);
  file.at += got;
  return static_cast<std::int64_t>(got);
}

// A write past the end fills the gap with zero bytes.
bool WriteMemory(OpenMemoryFile& file, const std::uint8_t* data, std::size_t n) {
  if (!file.writable) return false;
  std::string& bytes = file.node->bytes;
  if (file.append) file.at = bytes.size();
  if (bytes.size() < file.at + n) bytes.resize(file.at + n, '\0');
  if (n > 0) std::memcpy(bytes.data() + file.at, data, n);
  file.at += n;
  return true;
}

}  // namespace

MemoryFiles::MemoryFiles() = default;
MemoryFiles::~MemoryFiles() {
  if (g_installed == this) g_installed = nullptr;
}

void MemoryFiles::Put(const std::string& path, std::string_view bytes) {
  files_[KeyOf(HostPath(path))] = NewNode(bytes);
}

const std::string* MemoryFiles::Find(const std::string& path) const {
  const auto found = files_.find(KeyOf(HostPath(path)));
  return found == files_.end() ? nullptr : &found->second->bytes;
}

void MemoryFiles::Remove(const std::string& path) { files_.erase(KeyOf(HostPath(path))); }

void MemoryFiles::RefuseOpensBySharing(const std::string& path, int opens) {
  const auto found = files_.find(KeyOf(HostPath(path)));
  if (found != files_.end()) found->second->unshared_opens = opens;
}

void MemoryFiles::Clear() { files_.clear(); }

namespace {

int OpenDescriptor(const std::string& host_path, OpenMode mode, internal::OpenFacts& facts) {
  if (g_installed != nullptr) return OpenMemory(*g_installed, host_path, mode, facts);
  return g_host.OpenDescriptor(host_path, mode, facts);
}

std::int64_t ReadDescriptor(int fd, std::uint8_t* into, std::size_t n) {
  if (OpenMemoryFile* file = Memory(fd)) return ReadMemory(*file, into, n);
  return g_host.ReadDescriptor(fd, into, n);
}

bool WriteDescriptor(int fd, const std::uint8_t* data, std::size_t n) {
  if (OpenMemoryFile* file = Memory(fd)) return WriteMemory(*file, data, n);
  return g_host.WriteDescriptor(fd, data, n);
}

std::int64_t ReadDescriptorAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n) {
  if (OpenMemoryFile* file = Memory(fd)) {
    if (offset < 0) return -1;
    const std::size_t at = file->at;
    file->at = static_cast<std::size_t>(offset);
    const std::int64_t got = ReadMemory(*file, into, n);
    file->at = at;
    return got;
  }
  return g_host.ReadDescriptorAt(fd, offset, into, n);
}

bool WriteDescriptorAt(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t n) {
  if (OpenMemoryFile* file = Memory(fd)) {
    if (offset < 0 || file->append) return false;
    const std::size_t at = file->at;
    file->at = static_cast<std::size_t>(offset);
    const bool put = WriteMemory(*file, data, n);
    file->at = at;
    return put;
  }
  return g_host.WriteDescriptorAt(fd, offset, data, n);
}

bool SeekDescriptor(int fd, std::int64_t offset) {
  if (OpenMemoryFile* file = Memory(fd)) {
    if (offset < 0) return false;
    file->at = static_cast<std::size_t>(offset);
    return true;
  }
  return g_host.SeekDescriptor(fd, offset);
}

std::int64_t DescriptorSize(int fd) {
  if (OpenMemoryFile* file = Memory(fd)) return static_cast<std::int64_t>(file->node->bytes.size());
  return g_host.DescriptorSize(fd);
}

bool TruncateDescriptor(int fd, std::int64_t length) {
  if (OpenMemoryFile* file = Memory(fd)) {
    if (!file->writable || length < 0) return false;
    file->node->bytes.resize(static_cast<std::size_t>(length), '\0');
    return true;
  }
  return g_host.TruncateDescriptor(fd, length);
}

bool CloseDescriptor(int fd) {
  if (Memory(fd) != nullptr) {
    // A lock still held stays held: Windows does not promise to release a
    // lock when its file closes, so a memory file keeps the weakest promise
    // of the hosts, and a caller that leaves the release to the close is
    // caught by the next attempt to lock.
    Descriptors().erase(fd);
    return true;
  }
  return g_host.CloseDescriptor(fd);
}

// As the host's lock: one open file holds it; another's attempt fails.
bool SetByte0Lock(int fd, bool lock) {
  if (OpenMemoryFile* file = Memory(fd)) {
    std::uint64_t& holder = file->node->locked_by;
    if (lock) {
      if (holder != 0 && holder != file->serial) return false;
      holder = file->serial;
    } else if (holder == file->serial) {
      holder = 0;
    }
    return true;
  }
  return g_host.SetByte0Lock(fd, lock);
}

// A memory file is open in this process only, so no other process holds a
// lock on it.
LockResult TryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  if (Memory(fd) != nullptr) return LockResult::kTaken;
  return g_host.TryRangeLock(fd, offset, length);
}

LockHolder QueryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  if (Memory(fd) != nullptr) return LockHolder::kNobody;
  return g_host.QueryRangeLock(fd, offset, length);
}

// Memory files have no owner.
std::optional<std::uint32_t> DescriptorOwner(int fd) {
  if (Memory(fd) != nullptr) return std::nullopt;
  return g_host.DescriptorOwner(fd);
}

std::optional<FileIdentity> DescriptorIdentity(int fd, std::int64_t* size) {
  if (OpenMemoryFile* file = Memory(fd)) {
    if (size != nullptr) *size = static_cast<std::int64_t>(file->node->bytes.size());
    return FileIdentity{kMemoryVolume, file->node->serial};
  }
  return g_host.DescriptorIdentity(fd, size);
}

// What a path names in memory: a file, a folder, or nothing. A file's name
// with a separator after it names nothing.
enum class Named { kNothing, kFile, kFolder };

Named WhatIsNamed(const FileMap& files, const std::string& host_path, std::uint64_t* serial = nullptr,
                  std::int64_t* size = nullptr) {
  if (host_path.empty()) return Named::kNothing;
  const std::string key = KeyOf(host_path);
  const auto found = files.find(key);
  if (found != files.end()) {
    if (IsSeparator(host_path.back())) return Named::kNothing;
    if (serial != nullptr) *serial = found->second->serial;
    if (size != nullptr) *size = static_cast<std::int64_t>(found->second->bytes.size());
    return Named::kFile;
  }
  return IsFolder(files, key) ? Named::kFolder : Named::kNothing;
}

bool PathExists(const std::string& host_path) {
  if (g_installed == nullptr) return g_host.PathExists(host_path);
  return WhatIsNamed(MemoryFilesAccess::Files(*g_installed), host_path) != Named::kNothing;
}

std::optional<FileIdentity> PathIdentity(const std::string& host_path, std::int64_t* size) {
  if (g_installed == nullptr) return g_host.PathIdentity(host_path, size);
  if (size != nullptr) *size = -1;
  std::uint64_t serial = 0;
  switch (WhatIsNamed(MemoryFilesAccess::Files(*g_installed), host_path, &serial, size)) {
    case Named::kFile: return FileIdentity{kMemoryVolume, serial};
    case Named::kFolder: return FolderIdentity(KeyOf(host_path));
    case Named::kNothing: break;
  }
  return std::nullopt;
}

// A memory file is a writable regular file, and a folder a writable folder.
PathInfo PathInfoOf(const std::string& host_path) {
  if (g_installed == nullptr) return g_host.PathInfoOf(host_path);
  switch (WhatIsNamed(MemoryFilesAccess::Files(*g_installed), host_path)) {
    case Named::kFile: return PathInfo{PathKind::kFile, true};
    case Named::kFolder: return PathInfo{PathKind::kFolder, true};
    case Named::kNothing: break;
  }
  return PathInfo{};
}

bool RemoveHostFile(const std::string& host_path) {
  if (g_installed == nullptr) return g_host.RemoveFile(host_path);
  return MemoryFilesAccess::Files(*g_installed).erase(KeyOf(host_path)) == 1;
}

// Memory files are found by their names as written.
std::string FoundAsNamed(const std::string& host_path) {
  if (g_installed == nullptr) return g_host.FoundPath(host_path);
  return host_path;
}

// Puts the calls above into the seam, once: from then on they pass every
// call that is not a memory file's on to the host's own.
void TakeOverTheSeam() {
  static bool taken = false;
  if (std::exchange(taken, true)) return;
  g_host = internal::g_host_calls;
  internal::HostCalls& calls = internal::g_host_calls;
  calls.OpenDescriptor = OpenDescriptor;
  calls.ReadDescriptor = ReadDescriptor;
  calls.WriteDescriptor = WriteDescriptor;
  calls.ReadDescriptorAt = ReadDescriptorAt;
  calls.WriteDescriptorAt = WriteDescriptorAt;
  calls.SeekDescriptor = SeekDescriptor;
  calls.DescriptorSize = DescriptorSize;
  calls.TruncateDescriptor = TruncateDescriptor;
  calls.CloseDescriptor = CloseDescriptor;
  calls.SetByte0Lock = SetByte0Lock;
  calls.TryRangeLock = TryRangeLock;
  calls.QueryRangeLock = QueryRangeLock;
  calls.DescriptorOwner = DescriptorOwner;
  calls.DescriptorIdentity = DescriptorIdentity;
  calls.PathExists = PathExists;
  calls.PathIdentity = PathIdentity;
  calls.PathInfoOf = PathInfoOf;
  calls.RemoveFile = RemoveHostFile;
  calls.FoundPath = FoundAsNamed;
}

}  // namespace

void SetMemoryFiles(MemoryFiles* files) {
  TakeOverTheSeam();
  g_installed = files;
}

}  // namespace velok::platform
