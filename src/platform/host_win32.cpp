// The Windows host: shared C runtime descriptors (_sopen_s, denying nothing),
// LockFile on their handles for the JAM base lock, GetModuleFileName for the
// program's own path. The console keeps the C library's text mode.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef NOGDI
#define NOGDI  // its TextOut macro would rename our TextOut
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/file.h"
#include "platform/host_calls.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_streams.h"

namespace velok::platform {
namespace {

// The operating system's handle under a C runtime descriptor.
HANDLE DescriptorHandle(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

std::optional<FileIdentity> HandleIdentity(HANDLE handle, std::int64_t* size = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (size != nullptr) *size = -1;
  if (handle == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  if (size != nullptr) {
    *size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  }
  return IdentityOf(info);
}

// A disk file that is not a directory; a pipe, the console or a device is
// not. The same look gives the file's identity.
std::optional<FileIdentity> RegularFileIdentity(int fd) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return IdentityOf(info);
}

// The C runtime moves at most an int's worth of bytes per call.
constexpr std::size_t kMaxChunk = 1u << 30;

// Shared open (_SH_DENYNO): other nodes of the board keep reading and
// writing the file. Opening a pipe or a device never waits here, so an input
// is checked after the open. A directory never opens. A program that holds
// the file open without sharing it refuses the open for as long as it holds
// it: a sharing violation, told apart from other failures, as waiting may
// help.
int OpenDescriptor(const std::string& host_path, OpenMode mode, internal::OpenFacts& facts) {
  facts = {};
  int flags = _O_BINARY;
  bool input = true;
  switch (mode) {
    case OpenMode::kRead: flags |= _O_RDONLY; break;
    case OpenMode::kReadWriteExisting: flags |= _O_RDWR; break;
    case OpenMode::kAppendRegular: flags |= _O_WRONLY | _O_CREAT | _O_APPEND; break;
    case OpenMode::kAppend:
      flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
      input = false;
      break;
    case OpenMode::kCreateTruncate:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      input = false;
      break;
    case OpenMode::kCreateKeep:
      flags |= _O_WRONLY | _O_CREAT;
      input = false;
      break;
  }
  // A file that is there is opened as it is; only a missing one is made,
  // exclusively, so that |facts.Created| is known.
  int fd = -1;
  const auto open = [&](int with) {
    return ::_sopen_s(&fd, host_path.c_str(), with, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  };
  int failed = open(flags & ~_O_CREAT);
  if (failed == ENOENT && (flags & _O_CREAT) != 0) {
    failed = open(flags | _O_EXCL);
    if (failed == 0) {
      facts.Created = true;
    } else if (failed == EEXIST) {
      failed = open(flags);
    }
  }
  if (failed != 0) {
    facts.SharingViolation = static_cast<DWORD>(_doserrno) == ERROR_SHARING_VIOLATION;
    return -1;
  }
  if (input) {
    facts.Identity = RegularFileIdentity(fd);
    if (!facts.Identity) {
      ::_close(fd);
      return -1;
    }
  }
  return fd;
}

std::int64_t ReadDescriptor(int fd, std::uint8_t* into, std::size_t n) {
  return ::_read(fd, into, static_cast<unsigned>(std::min(n, kMaxChunk)));
}

bool WriteDescriptor(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const int put = ::_write(fd, data, static_cast<unsigned>(std::min(n, kMaxChunk)));
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// ReadFile at an offset: on a handle opened for synchronous use it also
// moves the file pointer, which the caller allows for.
std::int64_t ReadDescriptorAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (::ReadFile(handle, into, static_cast<DWORD>(std::min(n, kMaxChunk)), &got, &at) != 0) return got;
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// WriteFile at an offset, one call: on a handle opened for synchronous use it
// also moves the file pointer, which the caller allows for.
bool WriteDescriptorAt(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t n) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD put = 0;
    if (::WriteFile(handle, data, static_cast<DWORD>(std::min(n, kMaxChunk)), &put, &at) == 0 || put == 0) {
      return false;
    }
    data += put;
    offset += put;
    n -= put;
  }
  return true;
}

bool SeekDescriptor(int fd, std::int64_t offset) { return ::_lseeki64(fd, offset, SEEK_SET) == offset; }

std::int64_t DescriptorSize(int fd) {
  LARGE_INTEGER size{};
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE || ::GetFileSizeEx(handle, &size) == 0) return -1;
  return size.QuadPart;
}

bool TruncateDescriptor(int fd, std::int64_t length) { return ::_chsize_s(fd, length) == 0; }

bool CloseDescriptor(int fd) { return ::_close(fd) == 0; }

// The region lock of the handle conflicts with every other handle's lock on
// byte 0, in this process or another node's.
bool SetByte0Lock(int fd, bool lock) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return (lock ? ::LockFile(handle, 0, 0, 1, 0) : ::UnlockFile(handle, 0, 0, 1, 0)) != 0;
}

// Only a lock violation says that another handle holds the bytes; any other
// failure says that this file takes no lock.
LockResult TryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return LockResult::kFailed;
  const auto at = static_cast<std::uint64_t>(offset), n = static_cast<std::uint64_t>(length);
  if (::LockFile(handle, static_cast<DWORD>(at & 0xFFFFFFFFu), static_cast<DWORD>(at >> 32),
                 static_cast<DWORD>(n & 0xFFFFFFFFu), static_cast<DWORD>(n >> 32)) != 0) {
    return LockResult::kTaken;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? LockResult::kHeldElsewhere : LockResult::kFailed;
}

// Windows cannot ask about a lock without taking one: a shared lock, which
// any exclusive lock of another handle refuses, is taken and let go at once.
LockHolder QueryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  const HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return LockHolder::kUnknown;
  const auto at = static_cast<std::uint64_t>(offset), n = static_cast<std::uint64_t>(length);
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  const DWORD low = static_cast<DWORD>(n & 0xFFFFFFFFu), high = static_cast<DWORD>(n >> 32);
  if (::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &where) == 0) {
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? LockHolder::kAnother : LockHolder::kUnknown;
  }
  ::UnlockFileEx(handle, 0, low, high, &where);
  return LockHolder::kNobody;
}

// A file's owner is not asked on Windows: a board there has no root to run
// it by mistake.
std::optional<std::uint32_t> DescriptorOwner(int) { return std::nullopt; }

std::optional<FileIdentity> DescriptorIdentity(int fd, std::int64_t* size) {
  return HandleIdentity(DescriptorHandle(fd), size);
}

// The path is opened for no access at all, which any file allows, only to
// ask for its identity; a link is followed to its target.
std::optional<FileIdentity> PathIdentity(const std::string& host_path, std::int64_t* size) {
  if (size != nullptr) *size = -1;
  const HANDLE handle = ::CreateFileA(host_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = HandleIdentity(handle, size);
  ::CloseHandle(handle);
  return identity;
}

bool PathExists(const std::string& host_path) {
  return ::GetFileAttributesA(host_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Without opening the file only its attributes can be asked: the read-only
// attribute stops writes to a file, and does not stop files being created in
// a folder.
PathInfo PathInfoOf(const std::string& host_path) {
  PathInfo info;
  const DWORD attributes = ::GetFileAttributesA(host_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return info;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.Kind = PathKind::kFolder;
    info.Writable = true;
  } else {
    info.Kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::kOther : PathKind::kFile;
    info.Writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  return info;
}

bool RemoveHostFile(const std::string& host_path) { return ::DeleteFileA(host_path.c_str()) != 0; }

// Windows finds a name in any case by itself: a path is found as written.
std::string FoundAsWritten(const std::string& host_path) { return host_path; }

void SleepHost(int ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

}  // namespace

// The host's calls, the seam every File and path question goes through.
constinit internal::HostCalls internal::g_host_calls = {
    .OpenDescriptor = OpenDescriptor,
    .ReadDescriptor = ReadDescriptor,
    .WriteDescriptor = WriteDescriptor,
    .ReadDescriptorAt = ReadDescriptorAt,
    .WriteDescriptorAt = WriteDescriptorAt,
    .SeekDescriptor = SeekDescriptor,
    .DescriptorSize = DescriptorSize,
    .TruncateDescriptor = TruncateDescriptor,
    .CloseDescriptor = CloseDescriptor,
    .SetByte0Lock = SetByte0Lock,
    .TryRangeLock = TryRangeLock,
    .QueryRangeLock = QueryRangeLock,
    .DescriptorOwner = DescriptorOwner,
    .DescriptorIdentity = DescriptorIdentity,
    .PathExists = PathExists,
    .PathIdentity = PathIdentity,
    .PathInfoOf = PathInfoOf,
    .RemoveFile = RemoveHostFile,
    .FoundPath = FoundAsWritten,
    .Sleep = SleepHost,
};

// Windows names ignore case and its links are rare on a board; the full path
// (drive, folder, ".." resolved) is what two names are told apart by.
std::string FinalPath(const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return path;
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

LinkEnd QueryLinkEnd(const std::string&) { return LinkEnd::kNone; }
std::vector<std::uint32_t> LinkOwners(const std::string&) { return {}; }

FileMarks QueryFileMarks(const std::string&) { return {}; }

bool HostHasDrives() { return true; }

// Windows has no file-size signal, and a write into a pipe whose reader has
// gone fails by itself.
void PrepareProcess() {}

// A console window answers GetConsoleMode; the null device, which the C
// library's _isatty counts as a terminal too, does not.
bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
// when the program was started without them (their writes then fail), so no
// board file can get one; the system's standard handles that are missing are
// set to the null device all the same, so nothing asks the system for a
// handle that is not there.
void OpenClosedStandardStreams() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    const HANDLE null = ::CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
}

namespace {

volatile LONG g_stop_event = -1;

// Runs on a thread of its own. The first request is noted and the run goes
// on; a second is left to the default handler, which ends the process. The
// system ends the process anyway once this returns from a console close, so
// it waits here for the run to finish (the system allows some seconds).
BOOL WINAPI NoteStopRequest(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE;
  }
  if (::InterlockedCompareExchange(&g_stop_event, static_cast<LONG>(event), -1) != -1) return FALSE;
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchStopRequests() { ::SetConsoleCtrlHandler(NoteStopRequest, TRUE); }

const char* StopRequest() {
  switch (g_stop_event) {
    case -1: return nullptr;
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    default: return "the console closing";
  }
}

char HostSeparator() { return '\\'; }

// The zip holds the pages rendered, in manual\ beside the programs.
std::string_view ManualPointer() {
  return "manual\\velok.1.html (and manual\\velok.ctl.5.html\nfor the control file) in the program's folder";
}

// Windows takes both '/' and '\' as separators: a configured path opens as is.
std::string HostPath(std::string_view configured) { return std::string(configured); }

void AssignHostPath(std::string_view configured, std::string& out) { out.assign(configured); }

// Windows has no user ids of the POSIX kind to ask: no owner is ever named.
std::optional<std::uint32_t> EffectiveUserId() { return std::nullopt; }
std::optional<std::string> UserName(std::uint32_t) { return std::nullopt; }

// GetModuleFileName cuts a path that does not fit and says so only by filling
// the buffer, so the buffer grows until the path fits.
std::string ProgramPath(const char* argv0) {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) break;
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768 * 2) break;
    buf.resize(buf.size() * 2);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

namespace internal {

std::tm ConvertToLocalTime(std::time_t t) {
  ::_tzset();
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

}  // namespace internal

}  // namespace velok::platform
