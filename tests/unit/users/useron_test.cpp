// USERON.BBS as the night reads it: the names of the nodes' users, free
// nodes left out, the first entry of a name counting; a file that is no
// whole number of records is not read at all.
#include "users/useron.h"

#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace velok {
namespace {

TEST(UsersOnline, ReadsNamesAndNodesOfWholeRecords) {
  test::Board board;
  // Name, Handle and Line at their offsets; the rest filler.
  board.WriteFile("USERON.BBS", test::UsersOnlineBytes({{"Ann Lee", 2},
                                                        {"", 3},
                                                        {"Bob", 7},
                                                        {"Ann Lee", 5},
                                                        {std::string(35, 'L'), 9, 200},  // length byte above 35
                                                        {std::string("Cy\0Ng", 5), 4}}));
  UsersOnline online;
  ASSERT_EQ(online.ReadFrom(board.PathOf("USERON.BBS")), UsersOnline::Read::kRead);
  EXPECT_EQ(online.NodeOf("Ann Lee"), 2);  // the first of two entries
  EXPECT_EQ(online.NodeOf("Bob"), 7);
  EXPECT_EQ(online.NodeOf("bob"), std::nullopt);  // byte for byte
  EXPECT_EQ(online.NodeOf(""), std::nullopt);     // a free node is nobody
  EXPECT_EQ(online.NodeOf(std::string(35, 'L')), 9);
  EXPECT_EQ(online.NodeOf("Cy"), 4);  // a zero byte ends the name, as in the user record
  EXPECT_EQ(online.Entries().size(), 5u);
}

TEST(UsersOnline, WhatCannotBeReadIsToldApartFromNone) {
  test::Board board;
  UsersOnline online;
  EXPECT_EQ(online.ReadFrom(board.PathOf("USERON.BBS")), UsersOnline::Read::kNone);
  board.WriteFile("USERON.BBS", test::UsersOnlineBytes({{"Ann Lee", 2}}).substr(0, 213));
  EXPECT_EQ(online.ReadFrom(board.PathOf("USERON.BBS")), UsersOnline::Read::kCannotRead);
  EXPECT_EQ(online.NodeOf("Ann Lee"), std::nullopt);
  board.WriteFile("EMPTY.BBS", "");
  EXPECT_EQ(online.ReadFrom(board.PathOf("EMPTY.BBS")), UsersOnline::Read::kRead);
  board.MakeDir("FOLDER.BBS");
  EXPECT_EQ(online.ReadFrom(board.PathOf("FOLDER.BBS")), UsersOnline::Read::kCannotRead);
  EXPECT_EQ(UsersOnlinePath("ra/data/USERS.BBS"), "ra/data/USERON.BBS");
  EXPECT_EQ(UsersOnlinePath("./USERS.BBS"), "./USERON.BBS");
}

}  // namespace
}  // namespace velok
