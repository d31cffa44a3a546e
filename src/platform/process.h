// The process and who runs it: its standard streams and stop requests, the
// running program's path, and the user it runs as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velok::platform {

// Readies the process for the run: a write beyond the file-size limit, and
// a write into a pipe whose reader has gone, fails as a write error instead
// of ending the program (POSIX; nothing on Windows).
void PrepareProcess();

// Opens each closed standard stream (input, output, error) on the null
// device, so that no file opened later gets its descriptor and console text
// never lands in a board file. Called first thing, before any other open.
void OpenClosedStandardStreams();

// From now on a stop request (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl-C, Ctrl-Break, the console closed) only marks the stop, for the run to
// end at a point of its choosing; a second request ends the process at once.
// A signal the program was started ignoring (nohup) stays ignored.
void CatchStopRequests();
// The name of the first stop request received ("SIGTERM", "Ctrl-C"), or
// nullptr when none has come.
const char* StopRequest();

// Users (POSIX). The effective user id this process runs as; nullopt on a
// host without user ids (Windows).
std::optional<std::uint32_t> EffectiveUserId();
// The name the host's user database gives user |uid| (getpwuid_r); nullopt
// when it has none for that id, and on Windows.
std::optional<std::string> UserName(std::uint32_t uid);

// The real path of the running program; |argv0| when the host cannot tell.
std::string ProgramPath(const char* argv0);
// Where the usage sends a sysop for the manual on this host: the manual
// pages on POSIX, the rendered pages in the program's folder on Windows.
std::string_view ManualPointer();

}  // namespace velok::platform
