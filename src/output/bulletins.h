// Filling the ranking bulletins from their templates after the walk.
#pragma once

#include <string_view>
#include <vector>

#include "board/output_guard.h"
#include "config/settings.h"
#include "template/field_format.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace velok {

// Fills every bulletin in order, reading users back from |users| by
// RecordNumber; the template codes change |format|. Aborts (exit code 1) when
// a template cannot be opened or an output created, or |guard| forbids an
// output. An output that could not be written whole is reported when it is
// closed ("Failed to write %s."), and a template that could not be read to
// its end after it ("Failed to read %s."), and the bulletins go on. False
// when a template could not be read to its end. A |plan| makes no bulletin:
// each template is opened and read as the night reads it and each output is
// asked of |guard| and the host without being opened, so the plan stops and
// fails where the night would, and gives no other line.
bool GenerateBulletins(const std::vector<Bulletin>& bulletins, UserFile& users, const RankTables& ranks,
                       std::string_view program_id, FieldFormat& format, const OutputGuard& guard, bool plan = false);

}  // namespace velok
