// The files an output must never replace: a report, a bulletin or the
// single-user output that named the user file or a JAM base would destroy it
// when it is truncated at its open.
#pragma once

#include <string>

#include "config/settings.h"
#include "users/user_record.h"

namespace velok {

class OutputGuard {
 public:
  // Guards the open |users| and every file of the UpSecurityJAM and
  // DownSecurityJAM bases of |settings| (.jhr, .jdt, .jdx, .jlr). Both are
  // referred to, not copied, and must outlive the guard.
  OutputGuard(const UserFile& users, const Settings& settings) : users_(users), settings_(settings) {}
  // True when |path| names one of the guarded files, by identity of the file
  // (every name and symbolic link of it), as they are at the call.
  bool Forbids(const std::string& path) const;

 private:
  const UserFile& users_;
  const Settings& settings_;
};

}  // namespace velok
