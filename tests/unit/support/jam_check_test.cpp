// The JAM base checker of the tests finds each kind of damage a stopped
// writer can leave, and nothing in a sound base.
#include "support/jam_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jam_reader.h"

namespace velok::test {
namespace {

// A message numbered |number| whose 5-byte text starts at |text_at|, with one
// 13-byte subfield: 89 bytes.
std::string Message(std::uint32_t number, std::uint32_t text_at) {
  // The 89 bytes are a 76-byte header plus a subfield of 8 header bytes and the 5 of "Sysop"; the
  // offsets in the cases below rest on this size.
  return JamMessageBytes({.MessageNumber = number, .TxtOffset = text_at, .TxtLen = 5}, JamSubfield(2, "Sysop"));
}

TEST(JamCheck, FindsEachKindOfDamage) {
  constexpr std::uint32_t kSecond = 1024 + 89;  // where the second message starts
  const std::string two = Message(1, 0) + Message(2, 5);
  // An index record is 8 bytes, so the second starts at byte 8 and a cut at 12 leaves half of it.
  const std::string sound_jdx = JamIndexRecord(7, 1024) + JamIndexRecord(7, kSecond);
  // The third argument of JamFixedHeader is the active count: one below the index passes, one
  // above it is a problem. In "subfields cut" the file is 1024 + 89 + 80 = 1193 bytes; the second
  // header is whole, yet its subfields would end at 1113 + 89 = 1202. In "shared header" one wrong
  // offset gives two problems, because record 1 then also meets message number 1 where 2 is due.
  struct Case {
    const char* what;
    std::string jhr, jdt, jdx;
    // Problems are compared as a whole list, so their wording and order count; an empty list means
    // the base passes.
    std::vector<std::string> problems;
  } const cases[] = {
      {"sound", JamFixedHeader(0, 2, 2, 0, 1) + two, "HelloWorld", sound_jdx, {}},
      {"active count one low", JamFixedHeader(0, 2, 1, 0, 1) + two, "HelloWorld", sound_jdx, {}},
      {"unindexed header and text at the end",
       JamFixedHeader(0, 1, 1, 0, 1) + two,
       "HelloWorld",
       JamIndexRecord(7, 1024),
       {}},
      {"no fixed header", std::string(1023, '\0'), "", "", {".jhr has no fixed header (1023 bytes)"}},
      {"active count too high",
       JamFixedHeader(0, 3, 3, 0, 1) + two,
       "HelloWorld",
       sound_jdx,
       {"active count 3 for 2 indexed messages"}},
      {"index past the end",
       JamFixedHeader(0, 2, 2, 0, 1) + Message(1, 0),
       "Hello",
       sound_jdx,
       {".jdx record 1 points at 1113, not at a whole message header"}},
      {"torn header",
       JamFixedHeader(0, 1, 1, 0, 1) + two.substr(0, 89 + 40),
       "HelloWorld",
       JamIndexRecord(7, 1024),
       {".jhr ends in a torn header at 1113 (40 bytes)"}},
      {"subfields cut",
       JamFixedHeader(0, 1, 1, 0, 1) + two.substr(0, 89 + 80),
       "HelloWorld",
       JamIndexRecord(7, 1024),
       {".jhr header at 1113 has subfields past the end (1202 > 1193)"}},
      {"torn index record",
       JamFixedHeader(0, 1, 1, 0, 1) + two,
       "HelloWorld",
       sound_jdx.substr(0, 12),
       {".jdx ends in a torn record (12 bytes)"}},
      {"shared header",
       JamFixedHeader(0, 2, 2, 0, 1) + two,
       "HelloWorld",
       JamIndexRecord(7, 1024) + JamIndexRecord(7, 1024),
       {".jdx record 1 shares the header at 1024 with record 0", ".jdx record 1 is on message number 1, not 2"}},
      {"text past the end",
       JamFixedHeader(0, 2, 2, 0, 1) + two,
       "HelloWor",
       sound_jdx,
       {".jdx record 1: text 5+5 past the .jdt's end (8)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckJamBase(c.jhr, c.jdt, c.jdx), c.problems);
  }
}

}  // namespace
}  // namespace velok::test
