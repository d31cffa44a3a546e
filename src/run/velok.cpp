// The entry: the banner, the control file, the user file, then the full run
// over every user or the single-user data generation, and the shutdown.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/readctl.h"
#include "config/settings.h"
#include "notices/security_notice.h"
#include "output/bulletins.h"
#include "output/report.h"
#include "output/user_template.h"
#include "platform/host.h"
#include "run/console.h"
#include "run/program_id.h"
#include "users/rankings.h"
#include "users/score.h"
#include "users/user_record.h"

namespace velok {
namespace {

// strtol with a 32-bit long, then the low 16 bits.
std::int16_t ArgumentNumber(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  const long long clamped = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamped)));
}

void PrintBanner(const std::string& id) {
  ConsoleOnly("%s, Velokeeper\n", id.c_str());
  ConsoleOnly("%s%s\n", std::string(id.size() + 2, ' ').c_str(), "Copyright (C) The Velokeeper authors");
}

std::string UserFilePath(const std::string& dir) {
  std::string path = dir;
  if (path.empty() || !platform::IsSeparator(path.back())) path.push_back(platform::HostSeparator());
  return path + "USERS.BBS";
}

void GenerateUserData(const Settings& settings, UserFile& users, std::int16_t record_number,
                      const std::string& output_path, std::int16_t ansi) {
  UserRecord user;
  if (!users.ReadByNumber(record_number, user)) return;
  Detail(First::Console, "Generate User Data : %s [%s].\n", user.Name.c_str(), output_path.c_str());
  const std::int32_t score = ComputeCreditScore(user, settings);
  const std::string& template_path = ansi != 0 ? settings.ANSIReportFile : settings.ReportFile;
  const TemplateContext context{ProgramId(), settings.MailFromName};
  const std::optional<std::string> text = ExpandUserTemplate(true, template_path, user, 0, score, context);
  if (!text) return;
  platform::TextOut out;
  if (!out.Open(output_path, false)) {
    MainError("Failed to open %s.\n", output_path.c_str());
    return;
  }
  out.Write(*text);
  out.Close();
}

void FullRun(const Settings& settings, UserFile& users) {
  RankTables ranks;
  if (!ranks.CreateRankTables()) {
    MainError("Memory not enough.\n");
    VELOK_ABORT(2);
  }
  StatisticsReport report;
  report.OpenStatisticsReport(settings, ProgramId());
  Progress(First::Console, "Processing....\n");

  std::int16_t record_number = 0;
  UserRecord user;
  for (;;) {
    const ReadResult got = users.ReadNext(user);
    if (got == ReadResult::kEnd) break;
    if (got == ReadResult::kError) {
      MainError("Failed to read %s.\n", users.Path().c_str());
      VELOK_ABORT(1);
    }
    const std::int32_t score = ComputeCreditScore(user, settings);
    ranks.RankUser(record_number, user, user.Name, settings.Hidden);
    record_number = static_cast<std::int16_t>(static_cast<std::uint16_t>(record_number) + 1);
    const std::uint16_t previous = user.Security;
    if (AdjustSecurity(user, score, settings, users)) {
      PostSecurityNotice(user, previous, score, settings, ProgramId());
    }
    report.WriteUserBlock(user, user.Name, score, settings.BaseCredit);
  }
  report.CloseStatisticsReport();
  ranks.SortRankTables();
  GenerateBulletins(settings.SortFile, users, ranks, ProgramId());
}

int Run(int argc, char** argv) {
  const std::string& id = ProgramId();
  PrintBanner(id);
  Settings settings;
  ReadControlFile(platform::ProgramPath(argc > 0 ? argv[0] : nullptr), id, settings);

  const bool single_user = argc - 1 == 3;
  settings.UserBbsPath = UserFilePath(settings.UserBbsPath);
  Progress(First::Console, "Open RemoteAccess database file [%s].\n", settings.UserBbsPath.c_str());
  UserFile users;
  if (!users.Open(settings.UserBbsPath)) {
    MainError("Failed to open %s.\n", settings.UserBbsPath.c_str());
    VELOK_ABORT(1);
  }
  if (single_user) {
    GenerateUserData(settings, users, ArgumentNumber(argv[1]), argv[2], ArgumentNumber(argv[3]));
  } else {
    FullRun(settings, users);
  }

  users.Close();
  Progress(First::Console, "%s shutdown.\n\n", id.c_str());
  CloseLog();
  return 0;
}

}  // namespace
}  // namespace velok

int main(int argc, char** argv) {
  velok::platform::PrepareProcess();
  return velok::Run(argc, argv);
}
