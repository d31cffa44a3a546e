// Fuzzes the ranking bulletin generator: the input is the template of one
// ListPair, filled from a small user file and its rankings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "fuzz_scratch.h"
#include "output/bulletins.h"
#include "output/field_format.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace {

constexpr char kProgramId[] = "VELOK 1.22a";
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
  using namespace velok::user_layout;
  velok::UserRecord user;
  user.Raw[kName] = static_cast<std::uint8_t>(spec.Name.size());
  std::copy(spec.Name.begin(), spec.Name.end(), user.Raw.begin() + kName + 1);
  velok::StoreU16(user.Raw, kMessagesPosted, spec.Posts);
  velok::StoreU16(user.Raw, kSecurity, 20);
  velok::StoreU32(user.Raw, kCalls, static_cast<std::uint32_t>(spec.Calls));
  velok::StoreU32(user.Raw, kCredit, static_cast<std::uint32_t>(spec.Credit));
  velok::StoreU32(user.Raw, kUploads, static_cast<std::uint32_t>(spec.Calls / 3));
  velok::StoreU32(user.Raw, kDownloads, static_cast<std::uint32_t>(spec.Calls / 5));
  velok::StoreU32(user.Raw, kUploadKb, static_cast<std::uint32_t>(spec.Credit / 2));
  velok::StoreU32(user.Raw, kDownloadKb, 4096);
  velok::DecodeUserRecord(user);
  return user;
}

struct Board {
  velok::UserFile users;
  velok::RankTables ranks;
};

Board& TheBoard() {
  static Board board;
  return board;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  velok::fuzz::EnterScratchDirectory("bulletins", argc, argv);
  Board& board = TheBoard();
  if (!board.ranks.CreateRankTables()) return 1;
  std::string file;
  const std::vector<std::string> hidden = {"SYSOP"};
  for (std::size_t i = 0; i < kUsers.size(); ++i) {
    const velok::UserRecord user = MakeUser(kUsers[i]);
    board.ranks.RankUser(static_cast<std::int16_t>(i), user, user.Name, hidden);
    const std::size_t keep = i + 1 < kUsers.size() ? velok::user_layout::kSize : velok::user_layout::kSize / 2;
    file.append(reinterpret_cast<const char*>(user.Raw.data()), keep);
  }
  board.ranks.SortRankTables();
  velok::fuzz::WriteFileBytes(kUsersPath, file);
  if (!board.users.Open(kUsersPath)) {
    std::perror("velok fuzz: USERS.BBS");
    return 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = velok::fuzz::AsText(data, size);
  velok::fuzz::WriteFileBytes(kTemplatePath, input);
  velok::TheFieldFormat() = velok::FieldFormat{};

  Board& board = TheBoard();
  velok::GenerateBulletins({{kTemplatePath, kOutputPath}}, board.users, board.ranks, kProgramId);

  // A template without any introducer is copied byte for byte.
  const std::string output = velok::fuzz::ReadFileBytes(kOutputPath);
  if (input.find_first_of("#$%") == std::string_view::npos) VELOK_FUZZ_CHECK(output == input);
  // Every code writes at most its field width or its own bytes, so only the
  // values can make the bulletin longer: at most 99 bytes a five-byte code.
  VELOK_FUZZ_CHECK(output.size() <= size * 50 + 99);
  VELOK_FUZZ_CHECK(velok::TheFieldFormat().width >= 0 && velok::TheFieldFormat().width <= 99);
  return 0;
}
