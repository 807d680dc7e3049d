/*
 * Checks text comparison with a table of pairs, and text assignment by changing the source after
 * the copy.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

// When one text begins the other, the shorter is less: "1" comes before "1 ", so a trailing blank
// counts.
TEST(CompareText, OrdersBytesUnsignedAndByLength) {
  struct Case {
    TextRef a, b;
    Order expected;
  } cases[] = {
      {"d"_t, "d"_t, Order::Equal},      {"D"_t, "d"_t, Order::Less}, {""_t, ""_t, Order::Equal},
      {"12"_t, "1"_t, Order::Greater},   {"1"_t, "2"_t, Order::Less}, {"1"_t, "1 "_t, Order::Less},
      {"\x84"_t, "a"_t, Order::Greater},  // unsigned: 0x84 is above 'a'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.a.chars, c.a.size)) + " against " +
                 testing::PrintToString(std::string(c.b.chars, c.b.size)));
    EXPECT_EQ(CompareText(c.a, c.b), c.expected);
  }
}

TEST(AssignText, CopiesIntoStorageOfItsOwn) {
  Text source("abc"_t);
  Text target("old value"_t);
  AssignText(target, source);
  // If the target still shared the source's characters, it would no longer read "abc" after this.
  source.Assign("xyz"_t);
  EXPECT_EQ(CompareText(target, "abc"_t), Order::Equal);
}

}  // namespace
}  // namespace zn
