// The seam under the host layer: every descriptor and path call that the
// buffered files and the path questions make goes through one table of plain
// function pointers, which the host file fills with its own calls. The
// programs never change it; the testing library (platform/testing/) puts
// its memory files and fault points in its place. Only src/platform/
// includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/fault_points.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace velok::platform {

// The file operations a test may make fail, on a file given by its path.
enum class FaultOp { kRead, kWrite, kFlush, kClose };

namespace internal {

// What an open learnt besides its descriptor.
struct OpenFacts {
  // The identity of an input (kRead, kReadWriteExisting, kAppendRegular),
  // from the look that found it a regular file; nullopt for an output, or
  // where the host cannot tell.
  std::optional<FileIdentity> Identity;
  // The open failed only because another program holds the file open
  // without sharing it (a sharing violation; Windows only).
  bool SharingViolation = false;
  // This open made the file (it was not there), where the host can be sure
  // of it.
  bool Created = false;
};

// One call each, on the host's descriptors. Every path has had the
// separator rule applied.
struct HostCalls {
  // Opens |host_path| as |mode| says, shared and untranslated, refusing what
  // the mode refuses: the descriptor, or -1. Sets |facts| either way.
  int (*OpenDescriptor)(const std::string& host_path, OpenMode mode, OpenFacts& facts);
  // Reads up to |n| bytes at the descriptor's offset: the count (0 at the
  // end of the file), or -1 on an error.
  std::int64_t (*ReadDescriptor)(int fd, std::uint8_t* into, std::size_t n);
  // Writes all |n| bytes at the descriptor's offset (at the end for an
  // append); false on an error, when part of them may have been written.
  bool (*WriteDescriptor)(int fd, const std::uint8_t* data, std::size_t n);
  // Reads up to |n| bytes at |offset| from the start: the count (0 at the
  // end of the file), or -1 on an error. The descriptor's offset may move.
  std::int64_t (*ReadDescriptorAt)(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n);
  // Writes all |n| bytes at |offset| from the start, each piece one call
  // (one call in all unless the system takes fewer bytes); false on an
  // error, when part of them may have been written. The descriptor's offset
  // may move.
  bool (*WriteDescriptorAt)(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t n);
  bool (*SeekDescriptor)(int fd, std::int64_t offset);  // from the start
  std::int64_t (*DescriptorSize)(int fd);               // -1 on failure
  bool (*TruncateDescriptor)(int fd, std::int64_t length);
  bool (*CloseDescriptor)(int fd);
  // Takes (|lock|) or releases the lock of byte 0, length 1: one attempt.
  bool (*SetByte0Lock)(int fd, bool lock);
  // Takes an exclusive lock of |length| bytes at |offset|: one attempt.
  LockResult (*TryRangeLock)(int fd, std::int64_t offset, std::int64_t length);
  // Whether another open file holds a lock on any of those bytes.
  LockHolder (*QueryRangeLock)(int fd, std::int64_t offset, std::int64_t length);
  // The user id of the open file's owner; nullopt when the host cannot tell.
  std::optional<std::uint32_t> (*DescriptorOwner)(int fd);
  // The open file's identity, and its length into |size| when |size| is not
  // null (-1 when the host cannot tell): one question of the system.
  std::optional<FileIdentity> (*DescriptorIdentity)(int fd, std::int64_t* size);
  // What FileExists, IdentifyFile and QueryPath ask. Like an open, each
  // finds a name in any case on a host whose names keep their case.
  bool (*PathExists)(const std::string& host_path);
  // The identity, and the length into |size| when |size| is not null (-1
  // when the host cannot tell): one question of the system.
  std::optional<FileIdentity> (*PathIdentity)(const std::string& host_path, std::int64_t* size);
  PathInfo (*PathInfoOf)(const std::string& host_path);
  // Removes the file |host_path| (as written; not a folder): false when it
  // could not.
  bool (*RemoveFile)(const std::string& host_path);
  // The path |host_path| names as found: on a host whose names keep their
  // case, each part that is not there as written replaced by the one entry
  // of its folder equal to it ignoring case; elsewhere |host_path| itself.
  std::string (*FoundPath)(const std::string& host_path);
  // Pauses the program for |ms| milliseconds (SleepMilliseconds: the JAM
  // lock's pause between attempts).
  void (*Sleep)(int ms);
};

// The table in use, defined by the host file with the host's own calls.
extern HostCalls g_host_calls;

// The fault points: both null in the programs. |File| asks |FileFails|
// before each read, write, flush and close; AllocationFails asks
// |AllocationFails|.
struct FaultPoints {
  bool (*FileFails)(FaultOp op, const std::string& path) = nullptr;
  bool (*AllocationFails)(Allocation what) = nullptr;
};
extern FaultPoints g_fault_points;

// True when a test has made |op| on the file at |path| fail.
inline bool FileFails(FaultOp op, const std::string& path) {
  return g_fault_points.FileFails != nullptr && g_fault_points.FileFails(op, path);
}

// |t| converted to local time by the C library, the zone read afresh (TZ
// honoured).
std::tm ConvertToLocalTime(std::time_t t);

}  // namespace internal
}  // namespace velok::platform
