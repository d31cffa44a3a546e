// The notice composer's limits: a template too long for the text keeps the
// tear and origin lines whole, and a subfield block that would not fit its
// 4096 bytes posts nothing.
#include "notices/security_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace velok {
namespace {

using test::Board;

class NoticeComposer : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.CreateJamBase("up");
    settings_.UpSecurityJAM = board_.PathOf("up");
    settings_.UpSecurityFile = board_.PathOf("up.tpl");
    settings_.MailFromName = "Velok Robot";
    settings_.MailFromAka = "2:335/100";
    user_.Name = "Ann Lee";
    user_.Security = 30;
  }

  // Reads the template as the night does before the walk, then posts.
  bool Post() {
    std::string template_text;
    EXPECT_EQ(CheckNoticeDirection(NoticeDirectionOf(settings_, false), template_text), std::nullopt);
    ::testing::internal::CaptureStdout();
    const NoticeResult result = PostSecurityNotice(user_, LevelChange{20, 30}, 9, NoticeDirectionOf(settings_, false),
                                                   settings_, template_text, "VELOK " VELOK_VERSION, format_);
    out_ = ::testing::internal::GetCapturedStdout();
    return result == NoticeResult::kPosted;
  }

  Board board_;
  Settings settings_;
  FieldFormat format_;
  UserRecord user_;
  std::string out_;
};

TEST_F(NoticeComposer, LongTemplateGivesWayToTheClosingLines) {
  board_.WriteFile("up.tpl", std::string(40000, 'x'));
  ASSERT_TRUE(Post());

  const std::string closing = "\r--- VELOK " VELOK_VERSION "\r * Origin: Velokeeper (2:335/100)";
  const std::string text = board_.Read("up.jdt");
  EXPECT_EQ(text.size(), 32767u);
  EXPECT_EQ(text, std::string(32767 - closing.size(), 'x') + closing);
  EXPECT_EQ(test::U32At(board_.Read("up.jhr"), 1024 + 64), 32767u);
}

TEST_F(NoticeComposer, SubfieldsBeyondTheirBlockPostNothing) {
  board_.WriteFile("up.tpl", "Hello\n");
  // The name alone is shorter than 4096 bytes; the other subfields beside it take the block over.
  settings_.MailFromName = std::string(4000, 'N');
  const std::string before = board_.Read("up.jhr");

  EXPECT_FALSE(Post());

  EXPECT_EQ(out_, "  ERROR! Memory not enough.\n");
  EXPECT_EQ(board_.Read("up.jhr"), before);
  // Opening the base for an append would create both files, so their absence shows that the notice
  // was given up before that.
  EXPECT_FALSE(board_.Exists("up.jdt"));
  EXPECT_FALSE(board_.Exists("up.jdx"));
}

}  // namespace
}  // namespace velok
