// What the host files give the host-independent part of the layer: the
// operating system's file descriptors, one call each. The host files define
// them in internal::host; the calls of internal dispatch between those and
// the memory files, whose descriptors lie above every host descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/host.h"

namespace velok::platform::internal {

// Each descriptor and path call is defined twice: in internal::host by the
// host file, and in internal by memory_files.cpp, which goes to the memory
// files while a set is installed (or the descriptor is a memory file's) and
// to the host otherwise.

// Opens |host_path| (the separator rule applied) as |mode| says, shared and
// untranslated, refusing what the mode refuses: the descriptor, or -1.
int OpenDescriptor(const std::string& host_path, OpenMode mode);
// Reads up to |n| bytes at the descriptor's offset: the count (0 at the end
// of the file), or -1 on an error.
std::int64_t ReadDescriptor(int fd, std::uint8_t* into, std::size_t n);
// Writes all |n| bytes at the descriptor's offset (at the end for an
// append); false on an error, when part of them may have been written.
bool WriteDescriptor(int fd, const std::uint8_t* data, std::size_t n);
// Reads up to |n| bytes at |offset| from the start: the count (0 at the end
// of the file), or -1 on an error. The descriptor's offset may move.
std::int64_t ReadDescriptorAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n);
bool SeekDescriptor(int fd, std::int64_t offset);  // from the start
std::int64_t DescriptorSize(int fd);               // -1 on failure
bool TruncateDescriptor(int fd, std::int64_t length);
bool CloseDescriptor(int fd);
// Takes (|lock|) or releases the lock of byte 0, length 1: one attempt.
bool SetByte0Lock(int fd, bool lock);
std::optional<FileIdentity> DescriptorIdentity(int fd);

// Whether |host_path| names a file (the separator rule applied), its
// identity and what it names, for FileExists, IdentifyFile and QueryPath.
bool PathExists(const std::string& host_path);
std::optional<FileIdentity> PathIdentity(const std::string& host_path);
PathInfo PathInfoOf(const std::string& host_path);  // for QueryPath

// The same calls on the host's own descriptors and paths.
namespace host {

int OpenDescriptor(const std::string& host_path, OpenMode mode);
std::int64_t ReadDescriptor(int fd, std::uint8_t* into, std::size_t n);
bool WriteDescriptor(int fd, const std::uint8_t* data, std::size_t n);
std::int64_t ReadDescriptorAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n);
bool SeekDescriptor(int fd, std::int64_t offset);
std::int64_t DescriptorSize(int fd);
bool TruncateDescriptor(int fd, std::int64_t length);
bool CloseDescriptor(int fd);
bool SetByte0Lock(int fd, bool lock);
std::optional<FileIdentity> DescriptorIdentity(int fd);
bool PathExists(const std::string& host_path);
std::optional<FileIdentity> PathIdentity(const std::string& host_path);
PathInfo PathInfoOf(const std::string& host_path);

}  // namespace host

// |t| converted to local time by the C library, the zone read afresh (TZ
// honoured).
std::tm ConvertToLocalTime(std::time_t t);

}  // namespace velok::platform::internal
