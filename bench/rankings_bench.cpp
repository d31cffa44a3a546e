// Ranking a full board: 32767 users through the seven top-100 tables, from
// creation to the final order. Ascending values are the costly order: every
// user then enters every table at its first place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace velok {
namespace {

constexpr int kBoardUsers = 32767;

enum Order { kRandom = 0, kAscending = 1, kDescending = 2 };

std::vector<UserRecord> MakeBoard(Order order) {
  std::mt19937 rng(1996);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::vector<UserRecord> users(kBoardUsers);
  for (int i = 0; i < kBoardUsers; ++i) {
    UserRecord& u = users[static_cast<std::size_t>(i)];
    const std::int32_t v = order == kAscending ? i : order == kDescending ? kBoardUsers - i : any(rng);
    u.Name = "User " + std::to_string(i);
    u.MessagesPosted = static_cast<std::uint16_t>(v);
    u.Calls = v;
    u.Uploads = v / 2;
    u.Downloads = v ^ 0x55;
    // Random values span the whole 32-bit range, so these wrap as the
    // program's own arithmetic does instead of overflowing.
    u.UploadKb = WrapMul(v, 3);
    u.DownloadKb = WrapSub(v, 7);
    u.Credit = v;
  }
  return users;
}

void BM_RankBoard(benchmark::State& state) {
  const std::vector<UserRecord> users = MakeBoard(static_cast<Order>(state.range(0)));
  const std::vector<std::string> hidden = {"SYSOP", "CO SYSOP"};
  for (auto _ : state) {
    RankTables ranks;
    if (!ranks.Create()) state.SkipWithError("no memory");
    for (int i = 0; i < kBoardUsers; ++i) {
      const UserRecord& u = users[static_cast<std::size_t>(i)];
      ranks.RankUser(static_cast<std::uint32_t>(i), u, hidden);
    }
    ranks.Sort();
    benchmark::DoNotOptimize(ranks.RankedRecord('B', 1));
  }
  state.SetItemsProcessed(state.iterations() * kBoardUsers);
}

BENCHMARK(BM_RankBoard)->Arg(kRandom)->Arg(kAscending)->Arg(kDescending)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velok
