// Fuzzes the ranking bulletin generator: the input is the template of one
// bulletin, filled from a small user file and its rankings, all in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "output/bulletins.h"
#include "template/field_format.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace {

constexpr char kTemplatePath[] = "TOP.TPL";
constexpr char kOutputPath[] = "TOP.BBS";
constexpr char kUsersPath[] = "USERS.BBS";

struct Spec {
  std::string Name;
  std::uint16_t Posts;
  std::int32_t Calls, Credit;
};

// The sysop is hidden; the last user is ranked but cut from the file, so a
// place can name a record that cannot be read back.
const std::vector<Spec> kUsers = {
    {"Sysop", 900, 9000, 0},
    {"Ann Lee", 12, 340, -5},
    {"Bob Stone", 65535, 2147483647, -2147483647 - 1},
    {"Carla Diaz With A Name Of 35 Chars.", 0, 0, 77},
    {"Dan", 3, 41, 1000},
};

velok::UserRecord MakeUser(const Spec& spec) {
  return velok::fuzz::DecodedUser({.Name = spec.Name,
                                   .Security = 20,
                                   .Calls = spec.Calls,
                                   .Credit = spec.Credit,
                                   .LastDate = "",
                                   .MessagesPosted = spec.Posts,
                                   .Uploads = spec.Calls / 3,
                                   .Downloads = spec.Calls / 5,
                                   .UploadKb = spec.Credit / 2,
                                   .DownloadKb = 4096});
}

struct Board {
  std::string users_file;
  velok::RankTables ranks;
};

const Board& TheBoard() {
  static const Board board = [] {
    Board b;
    if (!b.ranks.Create()) std::abort();
    const std::vector<std::string> hidden = {"SYSOP"};
    for (std::size_t i = 0; i < kUsers.size(); ++i) {
      const velok::UserRecord user = MakeUser(kUsers[i]);
      b.ranks.RankUser(static_cast<std::uint32_t>(i), user, hidden);
      const std::size_t keep = i + 1 < kUsers.size() ? velok::user_layout::kSize : velok::user_layout::kSize / 2;
      b.users_file.append(reinterpret_cast<const char*>(user.Raw.data()), keep);
    }
    b.ranks.Sort();
    return b;
  }();
  return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velok::fuzz::Reset();
  const std::string_view input = velok::fuzz::AsText(data, size);
  const Board& board = TheBoard();
  velok::fuzz::Files().Put(kTemplatePath, input);
  velok::fuzz::Files().Put(kUsersPath, board.users_file);
  velok::fuzz::Files().Put(kOutputPath, "an older bulletin");

  velok::UserFile users;
  VELOK_FUZZ_CHECK(users.Open(kUsersPath));
  velok::FieldFormat format;
  const velok::Settings settings;  // no notice bases: the guard keeps the user file
  const velok::OutputGuard guard(settings, kUsersPath, "VELOK.CTL");
  velok::GenerateBulletins({{kTemplatePath, kOutputPath}}, users, board.ranks, velok::fuzz::kProgramId, format, guard);
  users.Close();

  // The template is read untranslated: one without any introducer is copied
  // byte for byte, and the older bulletin is gone.
  const std::optional<std::string> output = velok::fuzz::FileBytes(kOutputPath);
  VELOK_FUZZ_CHECK(output.has_value());
  if (input.find_first_of("#$%") == std::string_view::npos) VELOK_FUZZ_CHECK(*output == input);
  // Every code writes at most its field width or its own bytes, so only the
  // values can make the bulletin longer: at most 99 bytes a five-byte code.
  VELOK_FUZZ_CHECK(output->size() <= size * 50 + 99);
  VELOK_FUZZ_CHECK(format.width >= 0 && format.width <= 99);
  // The bulletin only reads the user file.
  VELOK_FUZZ_CHECK(velok::fuzz::FileBytes(kUsersPath) == board.users_file);
  return 0;
}
