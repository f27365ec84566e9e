/*
 * Checks rounding, number formatting and parsing, case conversion and global memory against fixed
 * expected results. Tables of inputs drive much of it, with the input added to the failure
 * message. The memory tests take a handle from allocation through lock and unlock to free, since
 * the bytes are reached only through a lock.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/globalmem.h"

TEST(RoundToReal, KeepsFortyBitsAndBreaksTiesAwayFromZero) {
  // Forty significant bits are the leading one and 39 fraction bits, hence 2^-39. The table goes
  // down to ulp / 1024, or 2^-49, which the long double must still hold.
  const long double ulp = std::ldexp(1.0L, -39);  // of values in [1, 2)
  // The tie at 1 + ulp / 2 tells this rule from half-to-even, which would give 1. Just below 2^40
  // the step is 1, so 2^40 - 0.5 is a tie too and carries into the next power of two.
  struct Case {
    long double in, out;
  } cases[] = {
      {1.0L, 1.0L},
      {3.0L, 3.0L},
      {1 + ulp, 1 + ulp},
      {1 + ulp / 4, 1.0L},
      {1 + ulp / 2, 1 + ulp},                // tie: away from zero
      {-(1 + ulp / 2), -(1 + ulp)},
      {1 + 3 * ulp / 2, 1 + 2 * ulp},        // tie with an odd last bit
      {1 + ulp / 2 - ulp / 1024, 1.0L},
      {std::ldexp(1.0L, 40) - 0.5L, std::ldexp(1.0L, 40)},
      {0.0L, 0.0L},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToReal(c.in), c.out) << static_cast<double>(c.in);
}

TEST(RoundToReal, LeavesWhatTheRealCannotHold) {
  // Needs 61 significant bits; rounding to forty would drop the 2^-60 and give plain 2^200, so
  // equality shows the value came back untouched.
  const long double huge = std::ldexp(1.0L, 200) * (1 + std::ldexp(1.0L, -60));
  EXPECT_EQ(RoundToReal(huge), huge);
  EXPECT_EQ(RoundToReal(std::numeric_limits<long double>::infinity()),
            std::numeric_limits<long double>::infinity());
  EXPECT_TRUE(std::isnan(RoundToReal(std::numeric_limits<long double>::quiet_NaN())));
}

TEST(RoundToReal, ScaleOfThirteenLevelsFallsShortOf255) {
  const Real scale = RoundToReal(255.0L / 13);
  // Near 255/13 = 19.615... forty-bit values lie 2^-35 apart. The nearest is 4/13 of a step below,
  // so thirteen times it ends 2^-33 short of 255, and truncating that product would give 254.
  EXPECT_LT(scale * 13, 255.0L);
  EXPECT_EQ(RoundToReal(255.0L / 255), 1.0L);
}

TEST(FormatInt, RightAlignsWithoutCutting) {
  EXPECT_EQ(FormatInt(25, 5), "   25");
  EXPECT_EQ(FormatInt(-7), "-7");
  EXPECT_EQ(FormatInt(123456, 3), "123456");
  EXPECT_EQ(FormatInt(0, 1), "0");
  // The magnitude 2^63 does not fit an int64, so negating the value first would overflow.
  EXPECT_EQ(FormatInt(INT64_MIN), "-9223372036854775808");
}

TEST(FormatReal, FixedPointRoundedHalfAwayFromZero) {
  // 0.125, 0.5 and 2.5 are exact in binary and so true ties; half-to-even would give 0.12, 0 and
  // 2. A negative that rounds to zero loses its sign.
  struct Case {
    long double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {1.0L, 5, 2, " 1.00"},   {0.125L, 0, 2, "0.13"},     {-0.125L, 6, 2, " -0.13"},
      {2.5L, 0, 0, "3"},       {0.5L, 0, 0, "1"},          {-2.5L, 0, 0, "-3"},
      {1234.5678L, 3, 1, "1234.6"}, {0.1L, 0, 1, "0.1"},  {-0.001L, 0, 2, "0.00"},
      {77.0L, 8, 3, "  77.000"},    {1.0L / 3, 0, 4, "0.3333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.width, c.decimals), c.text) << static_cast<double>(c.value);
  }
}

TEST(ParseInteger, AcceptsTypedIntegers) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"12", 12},          {"  12", 12},       {"\t3", 3},          {"-5", -5},
      {"+7", 7},           {"$FF", 255},       {"$ff", 255},        {"-$10", -16},
      {"007", 7},          {"2147483647", 2147483647},   {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},                 {"-$80000000", INT32_MIN},
  };
  for (const Case& c : cases) {
    const auto value = ParseInteger(c.text);
    ASSERT_TRUE(value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
  }
}

TEST(ParseInteger, RefusesEverythingElse) {
  // $FFFFFFFF is 4294967295 and is refused, not wrapped to -1. Blanks may come before the number
  // but not after it.
  for (const char* text : {"", "  ", "12a", "12 ", "- 5", "+", "-", "$", "$G", "1.5", "1e3",
                           "99999999999", "2147483648", "-2147483649", "$FFFFFFFF",
                           "$100000000", "0x10", "12-", "--1"}) {
    EXPECT_FALSE(ParseInteger(text).has_value()) << '"' << text << '"';
  }
}

TEST(ParseReal, AcceptsNumbersAndRefusesTheRest) {
  struct Case {
    const char* text;
    long double value;
  } cases[] = {{"1.5", 1.5L}, {"  -2e3", -2000.0L}, {"+0.25", 0.25L}, {"5.", 5.0L},
               {".5", 0.5L},  {"3E-2", 0.03L},     {"42", 42.0L}};
  for (const Case& c : cases) {
    const auto value = ParseReal(c.text);
    ASSERT_TRUE(value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
  }
  // strtold accepts inf, nan and 0x1p3, so a bare call to it would not pass; 1e99999 exceeds the
  // long double range.
  for (const char* text : {"", " ", ".", "1e", "1e+", "abc", "1.5 ", "inf", "nan", "0x1p3",
                           "1.2.3", "--1", "1e99999"}) {
    EXPECT_FALSE(ParseReal(text).has_value()) << '"' << text << '"';
  }
}

TEST(CaseConversion, ChangesAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("pic01.bmp"), "PIC01.BMP");
  EXPECT_EQ(LowerCase("PIC01.Gif"), "pic01.gif");
  EXPECT_EQ(UpperCase("\xC3\xA9z"), "\xC3\xA9Z");
}

TEST(GlobalMemory, BlocksAreZeroedLockedCountedAndFreed) {
  const HGLOBAL h = GlobalAlloc(GHND, 1000);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 1000u);
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(h));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::count(bytes, bytes + 1000, 0), 1000);
  EXPECT_EQ(GlobalLock(h), bytes);
  EXPECT_EQ(GlobalLockCount(h), 2);
  EXPECT_TRUE(GlobalUnlock(h));
  // The result tells whether the block is still locked: true as the count drops from 2 to 1, false
  // once it reaches 0.
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));  // never below zero
  EXPECT_EQ(GlobalLockCount(h), 0);

  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), h);
}

TEST(GlobalMemory, APictureSizedBlockIsZeroedEveryTimeItIsMade) {
  // Large blocks are mapped on their own rather than taken from the heap: one
  // made after another was written and freed is zero-filled all the same.
  constexpr std::uint64_t kBytes = (std::uint64_t{5} << 20) + 3;
  for (int round = 0; round < 2; ++round) {
    const HGLOBAL h = GlobalAlloc(GHND, kBytes);
    ASSERT_NE(h, 0u);
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(h));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::count(bytes, bytes + kBytes, 0), static_cast<std::ptrdiff_t>(kBytes)) << "round " << round;
    // Dirties the block, so that memory handed out again without clearing would fail the count in
    // the second round.
    std::fill(bytes, bytes + kBytes, 0xA5);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0u);
  }
}

TEST(GlobalMemory, RefusesBlocksAboveTheLimit) {
  EXPECT_EQ(GlobalAlloc(GHND, GlobalMaxBlock() + 1), 0u);
  EXPECT_EQ(GlobalAlloc(GHND, UINT64_MAX), 0u);
  EXPECT_GE(GlobalCompact(0), GlobalMaxBlock());

  const HGLOBAL empty = GlobalAlloc(GHND, 0);
  ASSERT_NE(empty, 0u);
  EXPECT_NE(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  GlobalUnlock(empty);
  GlobalFree(empty);
}
