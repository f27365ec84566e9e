// The undo steps as values: what a step keeps of a picture, swapping it back
// and forth, and the budget that the steps of several pictures share.
#include <gtest/gtest.h>

#include "matrix/undo_steps.h"

namespace {

TPicture Numbered(std::uint16_t cols, std::uint16_t rows) {
  TPicture p = TPicture::Blank(cols, rows);
  MatrixLock lock(p.Pixels);
  // The value r * 16 + c is unique up to 16 x 16; in a 64 x 64 picture it wraps and repeats.
  for (std::int32_t r = 0; r < p.Pixels.MaxRows; ++r)
    for (std::int32_t c = 0; c < p.Pixels.MaxCols; ++c) p.Pixels.Put(c, r, static_cast<std::uint8_t>(r * 16 + c));
  return p;
}

TEST(KeptPart, AWindowKeepsItsRowsAndTheColoursAndSwapsBackAndForth) {
  TPicture picture = Numbered(16, 12);
  const TPicture before = picture;
  TKeptPart part = TKeptPart::Keep(picture, TChangeScope::Window, {2, 3, 9, 6});
  // Rows 3 to 6 are kept at their full width, 4 x 16 = 64 bytes, not only the window's 8 columns,
  // which would be 32. Subtracting a colours-only part leaves just the pixels.
  EXPECT_EQ(part.Bytes() - TKeptPart::Keep(picture, TChangeScope::Colours, {}).Bytes(), 16u * 4);
  EXPECT_TRUE(part.Matches(picture));

  {
    MatrixLock lock(picture.Pixels);
    picture.Pixels.Put(9, 6, 0);  // inside the kept rows
  }
  picture.Display.palPalEntry[0].peRed = 99;
  EXPECT_FALSE(part.Matches(picture));
  const TPicture changed = picture;
  // A swap leaves the changed state in the part, which is why the same call serves first as undo
  // and then as redo.
  part.SwapWith(picture);
  EXPECT_TRUE(picture == before);
  part.SwapWith(picture);
  EXPECT_TRUE(picture == changed);
}

TEST(KeptPart, TheWholePictureKeepsAChangeOfSize) {
  TPicture picture = Numbered(16, 12);
  const TPicture before = picture;
  TKeptPart part = TKeptPart::Keep(picture, TChangeScope::Whole, {});
  picture = Numbered(8, 4);
  part.SwapWith(picture);
  EXPECT_TRUE(picture == before);
}

TEST(UndoSteps, TheSharedBudgetDropsTheOldestStepOfAnyPicture) {
  TPicture picture = Numbered(64, 64);  // 4096 bytes
  const std::uint64_t whole = TKeptPart::Keep(picture, TChangeScope::Whole, {}).Bytes();
  // Room for exactly three whole steps, so the fourth push must drop one. The budget is declared
  // before the steps that share it, and so outlives them.
  TUndoBudget budget(3 * whole);
  TUndoSteps a(budget), b(budget);
  a.Push(TKeptPart::Keep(picture, TChangeScope::Whole, {}), {}, "a1");
  b.Push(TKeptPart::Keep(picture, TChangeScope::Whole, {}), {}, "b1");
  a.Push(TKeptPart::Keep(picture, TChangeScope::Whole, {}), {}, "a2");
  EXPECT_EQ(budget.Used(), 3 * whole);
  b.Push(TKeptPart::Keep(picture, TChangeScope::Whole, {}), {}, "b2");  // a1 goes
  EXPECT_EQ(budget.Used(), 3 * whole);
  // The push into b cost a its oldest step, so a has a2 alone, while b still has b1 under b2.
  EXPECT_EQ(a.Undo().Logged, "a2");
  EXPECT_FALSE(a.CanUndo());
  EXPECT_EQ(b.Undo().Logged, "b2");
  EXPECT_TRUE(b.CanUndo());

  // A step larger than the budget is not kept, nor are the steps before it.
  budget.SetLimit(whole / 2);
  // Lowering the limit frees steps by itself, before any push.
  EXPECT_LE(budget.Used(), whole / 2);
  b.Push(TKeptPart::Keep(picture, TChangeScope::Whole, {}), {}, "b3");
  EXPECT_FALSE(b.CanUndo());
  EXPECT_FALSE(b.CanRedo());
}

TEST(UndoSteps, TheStateComesBackWithThePicture) {
  TUndoBudget budget(1 << 20);
  TUndoSteps steps(budget);
  TPicture picture = Numbered(8, 8);
  const std::uint64_t opened = steps.State();
  steps.Push(TKeptPart::Keep(picture, TChangeScope::Colours, {}), {}, "");
  const std::uint64_t changed = steps.State();
  EXPECT_NE(changed, opened);
  steps.Undo();
  EXPECT_EQ(steps.State(), opened);
  steps.Redo();
  EXPECT_EQ(steps.State(), changed);
  steps.Undo();
  // A plain count of steps would be 1 again here and pass for the earlier change, so the state has
  // to be a new number.
  steps.Push(TKeptPart::Keep(picture, TChangeScope::Colours, {}), {}, "");  // another change from the opened state
  EXPECT_NE(steps.State(), opened);
  EXPECT_NE(steps.State(), changed);
}

}  // namespace
