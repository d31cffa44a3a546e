#include "output/bulletins.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "bytes.h"
#include "output/field_format.h"
#include "platform/host.h"
#include "run/console.h"

// A bulletin is its template copied byte for byte, with these codes replaced:
//   #dd      sets the field width      $< $> $=  sets the alignment
//   %0 %1 %2 date, time, program identifier (fields)
//   %Ldd F   a value of the user at place dd of ranking L (A..G); F is one of
//            NSABCDEFG; the record is read back from USERS.BBS
//   %% %# %$ the introducer itself
// Letters count in either case. Text that only looks like a code is written
// as read, and the byte that ended the attempt does not begin a new code.
// The template ending inside a code writes the bytes read of it.
namespace velok {
namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

class Expander {
 public:
  Expander(platform::File& in, platform::File& out, UserFile& users, const RankTables& ranks,
           std::string_view program_id)
      : in_(in), out_(out), users_(users), ranks_(ranks), program_id_(program_id) {}

  void Run() {
    for (;;) {
      const int c = in_.GetByte();
      if (c < 0) break;
      bool more = true;
      switch (c) {
        case '#': more = Width(); break;
        case '$': more = Align(); break;
        case '%': more = Code(); break;
        default: Put(c); break;
      }
      if (!more) break;
    }
  }

 private:
  // Each code reader returns false when the template ended inside the code.
  bool Width() {
    const int d1 = in_.GetByte();
    if (d1 < 0) return Literal({'#'}, false);
    if (!IsDigit(d1)) return Literal({'#', d1}, true);
    const int d2 = in_.GetByte();
    if (d2 < 0) return Literal({'#', d1}, false);
    if (!IsDigit(d2)) return Literal({'#', d1, d2}, true);
    TheFieldFormat().width = static_cast<std::int16_t>((d1 - '0') * 10 + (d2 - '0'));
    return true;
  }

  bool Align() {
    const int a = in_.GetByte();
    if (a < 0) return Literal({'$'}, false);
    switch (a) {
      case '<': TheFieldFormat().alignment = Alignment::Left; break;
      case '>': TheFieldFormat().alignment = Alignment::Right; break;
      case '=': TheFieldFormat().alignment = Alignment::Centre; break;
      default: Literal({'$', a}, true); break;
    }
    return true;
  }

  bool Code() {
    const int x = in_.GetByte();
    if (x < 0) return Literal({'%'}, false);
    const char letter = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(x)));
    switch (letter) {
      case '0': Field(platform::FormatTime("%b %d %Y", platform::LocalNow())); return true;
      case '1': Field(platform::FormatTime("%H:%M:%S", platform::LocalNow())); return true;
      case '2': Field(program_id_); return true;
      case '%': case '#': case '$': return Literal({x}, true);
      default: break;
    }
    if (letter < 'A' || letter > 'G') return Literal({'%', x}, true);
    const int d1 = in_.GetByte();
    if (d1 < 0) return Literal({'%', x}, false);
    if (!IsDigit(d1)) return Literal({'%', x, d1}, true);
    const int d2 = in_.GetByte();
    if (d2 < 0) return Literal({'%', x, d1}, false);
    if (!IsDigit(d2)) return Literal({'%', x, d1, d2}, true);
    const int f = in_.GetByte();
    if (f < 0) return Literal({'%', x, d1, d2}, false);
    const char field = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(f)));
    if (std::string_view("NSABCDEFG").find(field) == std::string_view::npos) {
      return Literal({'%', x, d1, d2, f}, true);
    }
    Field(RankedField(letter, (d1 - '0') * 10 + (d2 - '0'), field));
    return true;
  }

  // The value |field| of the user at |place| of ranking |letter|, read back
  // from the user file so that it shows this run's levels. A place that holds
  // no ranked user (00, or beyond the ranked count) and a record that cannot
  // be read give an empty field, never another user's data.
  std::string RankedField(char letter, int place, char field) {
    if (place < 1 || place > ranks_.RankedCount()) return std::string();
    UserRecord user;
    if (!users_.ReadByNumber(ranks_.RankedRecord(letter, place), user)) return std::string();
    char number[16];
    switch (field) {
      case 'N': return user.Name;
      case 'S': std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(user.Security)); break;
      case 'A': std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(user.MessagesPosted)); break;
      case 'B': std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.Calls)); break;
      case 'C': std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.Uploads)); break;
      case 'D': std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.Downloads)); break;
      case 'E': std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.UploadKb)); break;
      case 'F': std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.DownloadKb)); break;
      default: std::snprintf(number, sizeof number, "%ld", static_cast<long>(user.Credit)); break;
    }
    return number;
  }

  // Writes bytes read as plain text; |more| passes through (false when the
  // template ended inside the code).
  bool Literal(std::initializer_list<int> bytes, bool more) {
    for (const int b : bytes) Put(b);
    return more;
  }

  // Write errors of a bulletin are not detected; the output stream buffers.
  void Field(std::string_view value) { out_.Write(ApplyFieldFormat(value, TheFieldFormat())); }

  void Put(int c) {
    const char byte = static_cast<char>(static_cast<std::uint8_t>(c));
    out_.Write(std::string_view(&byte, 1));
  }

  platform::File& in_;
  platform::File& out_;
  UserFile& users_;
  const RankTables& ranks_;
  std::string_view program_id_;
};

}  // namespace

void GenerateBulletins(const std::vector<ListPair>& pairs, UserFile& users, const RankTables& ranks,
                       std::string_view program_id) {
  for (const ListPair& pair : pairs) {
    platform::File in;
    if (!in.Open(pair.Template, platform::OpenMode::kRead)) {
      MainError("Failed to open %s.\n", pair.Template.c_str());
      VELOK_ABORT(1);
    }
    platform::File out;
    if (!out.Open(pair.Output, platform::OpenMode::kCreateTruncate)) {
      MainError("Failed to open %s.\n", pair.Output.c_str());
      VELOK_ABORT(1);
    }
    Progress(First::Console, "Generate %s from %s.\n", pair.Output.c_str(), pair.Template.c_str());
    Expander(in, out, users, ranks, program_id).Run();
    in.Close();
    out.Close();
  }
}

}  // namespace velok
