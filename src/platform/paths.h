// Paths: their DOS parts, the host's separator rule, and the questions about
// what a path names (kind, identity, final path, links, marks), asked of the
// host without opening anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace velok::platform {

// SplitPath follows the DOS parts: drive ("C:" or empty), directory (with
// its trailing separator), base name and extension (with its dot).
struct PathParts {
  std::string Drive, Dir, Name, Ext;
};
PathParts SplitPath(std::string_view path);
std::string JoinPath(const PathParts& parts);
bool IsSeparator(char c);                           // '/' or '\', on every host
char HostSeparator();                               // '/' on POSIX
bool HostHasDrives();                               // drive letters ("C:") name something: Windows only
std::string HostPath(std::string_view configured);  // the separator rule
// The same into |out|, whose contents it replaces and whose room it keeps.
void AssignHostPath(std::string_view configured, std::string& out);
bool FileExists(const std::string& path);
// Removes the file |path| names (not a folder), after the separator rule:
// false when it could not. Only for a file this run made itself.
bool RemoveFile(const std::string& path);
// What a path names, asked of the host without opening anything (after the
// separator rule, symbolic links followed), and whether this process may
// write there: into the file, or create files in the folder.
enum class PathKind { kMissing, kFile, kFolder, kOther };  // kFile: a regular file
struct PathInfo {
  PathKind Kind = PathKind::kMissing;
  bool Writable = false;
  bool Fifo = false;  // a kOther that is a FIFO (a named pipe)
  // Not Writable because this process's rights refuse it (permission bits),
  // not for a read-only file system or the like; never on Windows, which
  // names no owners.
  bool WriteDenied = false;
  // The user id of its owner; nullopt when missing, or on a host that keeps
  // no owners (Windows).
  std::optional<std::uint32_t> Owner = std::nullopt;
};
PathInfo QueryPath(const std::string& path);
// Whether an open that makes the missing file |path| could make it now,
// asked without making anything: its folder is there and takes a new file.
// A symbolic link to nothing yet is made where it leads, so its target's
// folder is asked; a link that leads round in a loop opens nothing.
bool CouldMakeFile(const std::string& path);
// The path that |path| names on this host as found by the case rule, after
// the separator rule: differs from HostPath(path) only where some part was
// found in another case (never on Windows). A part not found, and all after
// it, stay as written.
std::string FoundPath(const std::string& path);
// The path |path| finally names, to tell whether two paths lead to one file
// even where the file is not there yet: absolute, "." and ".." parts
// resolved, every symbolic link on the way followed, a last link whose
// target does not exist yet included (it names its target's path). From a
// part that is missing on, the rest is taken as written.
std::string FinalPath(const std::string& path);
// A last part that is a symbolic link leading nowhere: to nothing yet
// (dangling), or round in a loop.
enum class LinkEnd { kNone, kDangling, kLoop };
LinkEnd QueryLinkEnd(const std::string& path);
// The owners of the symbolic links the last part of |path| leads through to
// its file, in the order they are followed (a link to a link gives two);
// empty when it is no link, and on a host that keeps no owners (Windows).
std::vector<std::uint32_t> LinkOwners(const std::string& path);
// Marks the host keeps on a file that refuse writes whatever its permission
// bits say (Linux: chattr +a and +i), where the host can tell; none elsewhere.
struct FileMarks {
  bool AppendOnly = false;
  bool Immutable = false;
};
FileMarks QueryFileMarks(const std::string& path);

// The identity of the file |path| names (after the separator rule);
// nullopt when there is no such file or the host cannot tell.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// The same, and with the same question of the system the file's length
// into |size| (-1 when there is no such file or the host cannot tell).
std::optional<FileIdentity> IdentifyFile(const std::string& path, std::int64_t& size);

}  // namespace velok::platform
