/*
 * Exercises a list that holds pointers to its caller's items: At hands back the very address that
 * was pushed, and removing or clearing leaves the strings alone. The fixture owns the strings and
 * the list, and gtest builds a new fixture for each test, so no links carry over. Outside 0 to
 * Count() - 1, At gives nullptr and RemoveAt gives false.
 */
#include "base/linked_list.h"

#include <gtest/gtest.h>

#include <string>

namespace trevlo::base {
namespace {

class LinkedListTest : public ::testing::Test {
 protected:
  // A failing ASSERT leaves only this helper; the test that called it still goes on.
  void PushABC() {
    ASSERT_TRUE(list.PushBack(&a));
    ASSERT_TRUE(list.PushBack(&b));
    ASSERT_TRUE(list.PushBack(&c));
  }

  std::string a = "A", b = "B", c = "C", d = "D";
  LinkedList<std::string> list;
};

TEST_F(LinkedListTest, NewListIsEmpty) {
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.At(0), nullptr);
  EXPECT_FALSE(list.RemoveAt(0));
}

TEST_F(LinkedListTest, IndexesFollowInsertionOrder) {
  PushABC();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.At(0), &a);
  EXPECT_EQ(list.At(1), &b);
  EXPECT_EQ(list.At(2), &c);
  EXPECT_EQ(list.At(3), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);

  ASSERT_TRUE(list.PushFront(&d));
  EXPECT_EQ(list.At(0), &d);
  EXPECT_EQ(list.At(1), &a);
  EXPECT_EQ(list.At(3), &c);
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(LinkedListTest, RemoveAtUnlinksOneElement) {
  PushABC();
  EXPECT_FALSE(list.RemoveAt(3));
  EXPECT_FALSE(list.RemoveAt(-1));
  EXPECT_TRUE(list.RemoveAt(1));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0), &a);
  EXPECT_EQ(list.At(1), &c);
  EXPECT_EQ(list.At(2), nullptr);
  EXPECT_EQ(b, "B");  // the item itself is untouched

  // With B gone, C has moved to index 1, so this takes the tail and the next call the head.
  EXPECT_TRUE(list.RemoveAt(1));
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.Count(), 0);
  // Links are intact after the last removal.
  ASSERT_TRUE(list.PushFront(&d));
  ASSERT_TRUE(list.PushBack(&a));
  EXPECT_EQ(list.At(0), &d);
  EXPECT_EQ(list.At(1), &a);
}

TEST_F(LinkedListTest, ClearKeepsItemsAndLeavesAUsableList) {
  PushABC();
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.At(0), nullptr);
  EXPECT_EQ(a + b + c, "ABC");
  PushABC();
  EXPECT_EQ(list.At(2), &c);
}

TEST_F(LinkedListTest, WalkByIndexReachesElementsAppendedOnTheWay) {
  PushABC();
  std::string visited;
  // Count() is read again on each turn, so the D pushed while A is visited raises the bound from 3
  // to 4.
  for (std::int16_t i = 0; i < list.Count(); ++i) {
    const std::string* item = list.At(i);
    ASSERT_NE(item, nullptr);
    visited += *item;
    if (list.At(i) == &a) {
      ASSERT_TRUE(list.PushBack(&d));
    }
  }
  EXPECT_EQ(visited, "ABCD");
}

TEST_F(LinkedListTest, CountStopsAtItsSigned16BitLimit) {
  for (int i = 0; i < LinkedList<std::string>::kMaxCount; ++i) {
    ASSERT_TRUE(list.PushBack(&a));
  }
  EXPECT_FALSE(list.PushBack(&b));
  EXPECT_FALSE(list.PushFront(&b));
  EXPECT_EQ(list.Count(), 32767);
  EXPECT_EQ(list.At(32766), &a);
  // One removal makes room for one more element, so a refused push leaves the list usable.
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_TRUE(list.PushFront(&b));
  EXPECT_EQ(list.At(0), &b);
}

}  // namespace
}  // namespace trevlo::base
