// The DOS parts of a path (drive, directory, base name and extension), and
// the questions about a path, which every host answers through its table of
// calls after its separator rule.
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/host_calls.h"
#include "platform/paths.h"

namespace velok::platform {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    parts.Drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  std::size_t name_at = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) name_at = i + 1;
  }
  parts.Dir = std::string(path.substr(0, name_at));
  const std::string_view file = path.substr(name_at);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.Name = std::string(file);
  } else {
    parts.Name = std::string(file.substr(0, dot));
    parts.Ext = std::string(file.substr(dot));
  }
  return parts;
}

std::string JoinPath(const PathParts& parts) { return parts.Drive + parts.Dir + parts.Name + parts.Ext; }

bool FileExists(const std::string& path) { return internal::g_host_calls.PathExists(HostPath(path)); }

bool RemoveFile(const std::string& path) { return internal::g_host_calls.RemoveFile(HostPath(path)); }

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  return internal::g_host_calls.PathIdentity(HostPath(path), nullptr);
}

std::optional<FileIdentity> IdentifyFile(const std::string& path, std::int64_t& size) {
  return internal::g_host_calls.PathIdentity(HostPath(path), &size);
}

PathInfo QueryPath(const std::string& path) { return internal::g_host_calls.PathInfoOf(HostPath(path)); }

bool CouldMakeFile(const std::string& path) {
  const LinkEnd end = QueryLinkEnd(path);
  if (end == LinkEnd::kLoop) return false;
  // The folder is asked without its last separator, so a file named as a
  // folder is no folder.
  const PathParts parts = SplitPath(end == LinkEnd::kDangling ? FinalPath(path) : path);
  std::string folder = parts.Drive + parts.Dir;
  if (folder.empty()) folder.assign(1, '.');
  if (folder.size() > parts.Drive.size() + 1 && IsSeparator(folder.back())) folder.pop_back();
  const PathInfo in = QueryPath(folder);
  return in.Kind == PathKind::kFolder && in.Writable;
}

std::string FoundPath(const std::string& path) { return internal::g_host_calls.FoundPath(HostPath(path)); }

}  // namespace velok::platform
