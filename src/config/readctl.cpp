// (stub, replaced by the control-file reader)
#include "config/readctl.h"

#include "platform/host.h"
#include "run/console.h"

namespace velok {

int KeywordToken(std::string_view) { return 0; }

void ReadControlText(std::string_view, std::string_view program_id, Settings& settings) {
  settings = Settings{};
  settings.MailFromName = std::string(program_id);
}

void ReadControlFile(const std::string&, std::string_view program_id, Settings& settings) {
  ReadControlText("", program_id, settings);
}

}  // namespace velok
