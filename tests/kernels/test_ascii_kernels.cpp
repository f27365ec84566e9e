/*
 * Tests writing a byte matrix as text lines of row, column and value, and reading such lines back.
 * Exported runs the export into a temporary file and returns its text, while TextFile turns a
 * string into a file the import can read, so the tests compare strings and elements only. The
 * export tests fix the number format, the line order and the cancel point. The import tests fix
 * the line grammar, the rescaling to 0..255, and that a refused or cancelled import leaves the
 * matrix as it was.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kernel_test_util.h"
#include "kernels/ascii_kernels.h"

using namespace kernels;

namespace {

struct FileCloser {
  // unique_ptr calls its deleter only for a non-null pointer, so fclose never gets null.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file in memory with the text, positioned at its start.
FilePtr TextFile(const std::string& text) {
  // tmpfile opens in binary update mode, so "\r\n" is kept byte for byte, and the file vanishes
  // when closed.
  FilePtr f(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), f.get());
  // Besides going back to the start, a reposition is required between writing and reading the same
  // stream.
  std::rewind(f.get());
  return f;
}

std::string Exported(LargeByteMatrix& m, const RowProgress& step = {}, ExportResult* result = nullptr) {
  FilePtr f(std::tmpfile());
  const ExportResult r = ExportMatrix(m, f.get(), step);
  if (result) *result = r;
  // The position after the export is the number of bytes written, so it must be taken before the
  // rewind.
  std::string text(static_cast<std::size_t>(std::ftell(f.get())), '\0');
  std::rewind(f.get());
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), f.get()), text.size());
  return text;
}

}  // namespace

TEST(ExportValueField, ThreeAndAHalfTimesInFiveCharacters) {
  // 28 is the last level below 100.0 and still padded; 29 is the first to fill all five
  // characters, and 255 gives the largest value, 892.5.
  const std::pair<int, const char*> cases[] = {{0, "  0.0"}, {1, "  3.5"}, {10, " 35.0"}, {28, " 98.0"},
                                               {29, "101.5"}, {200, "700.0"}, {255, "892.5"}};
  for (const auto& [v, text] : cases) {
    const auto field = ExportValueField(static_cast<std::uint8_t>(v));
    EXPECT_EQ(std::string(field.begin(), field.end()), text) << v;
    EXPECT_EQ(std::string(field.begin(), field.end()), FormatReal(v * 3.5L, 5, 1)) << v;
  }
}

TEST(ExportMatrix, TwoByTwoByteForByteColumnByColumn) {
  LargeByteMatrix m;
  // Rows run fastest: column 0 holds 0 and 10, column 1 holds 200 and 255. Level 10 is written as
  // 35.0.
  MakeImage(m, 2, 2, [](int c, int r) { return c == 0 ? (r == 0 ? 0 : 10) : (r == 0 ? 200 : 255); });
  EXPECT_EQ(Exported(m), "0 0   0.0\r\n1 0  35.0\r\n0 1 700.0\r\n1 1 892.5\r\n");
}

TEST(ExportMatrix, EveryElementOnceWithProgressPerColumnAndCancel) {
  LargeByteMatrix m;
  // 256 columns of 255 rows make 65280 lines. In column 0 the value is the row itself, so the text
  // starts with 0.0, 3.5 and 7.0, in lines of 11 bytes.
  MakeImage(m, 256, 255, [](int c, int r) { return c ^ r; });
  std::vector<std::int32_t> columns;
  const std::string text = Exported(m, [&](std::int32_t c) { columns.push_back(c); return true; });
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 65280);
  EXPECT_EQ(text.substr(0, 33), "0 0   0.0\r\n1 0   3.5\r\n2 0   7.0\r\n");
  EXPECT_EQ(columns.size(), 256u);
  EXPECT_EQ(columns.back(), 255);

  ExportResult result;
  // The callback refuses column 2 and exactly two columns are in the file, so a column is
  // announced before its lines are written.
  const std::string part = Exported(m, [](std::int32_t c) { return c < 2; }, &result);
  EXPECT_EQ(result, ExportResult::Cancelled);
  EXPECT_EQ(std::count(part.begin(), part.end(), '\n'), 2 * 255);
}

TEST(ParseImportLine, TwoIntegersAndANumber) {
  struct Case { const char* text; LineKind kind; int row, col; long double value; };
  // Text after the value is accepted only when a blank separates it, so "3x" fails. 2147483648 is
  // one above the largest 32-bit integer. The numbers beside Blank and Malformed are placeholders
  // and are not compared.
  const Case cases[] = {
      {"0 0   0.0\r", LineKind::Data, 0, 0, 0},
      {"\t12  -3 \t 1e2 trailing words", LineKind::Data, 12, -3, 100},
      {"+4 5 -.5", LineKind::Data, 4, 5, -0.5L},
      {"   \r", LineKind::Blank, 0, 0, 0},
      {"", LineKind::Blank, 0, 0, 0},
      {"1 2", LineKind::Malformed, 0, 0, 0},
      {"1.5 2 3", LineKind::Malformed, 0, 0, 0},
      {"1 2 x", LineKind::Malformed, 0, 0, 0},
      {"1 2 3x", LineKind::Malformed, 0, 0, 0},
      {"1 2 nan", LineKind::Malformed, 0, 0, 0},
      {"1 2 inf", LineKind::Malformed, 0, 0, 0},
      {"1,2,3", LineKind::Malformed, 0, 0, 0},
      {"2147483648 0 1", LineKind::Malformed, 0, 0, 0},
      {"+-1 0 1", LineKind::Malformed, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ImportLine line;
    EXPECT_EQ(ParseImportLine(c.text, line), c.kind) << c.text;
    if (c.kind != LineKind::Data) continue;
    EXPECT_EQ(line.Row, c.row) << c.text;
    EXPECT_EQ(line.Col, c.col) << c.text;
    EXPECT_EQ(line.Value, c.value) << c.text;
  }
  // Values are held as reals: 0.1 keeps 40 significant bits.
  ImportLine line;
  ASSERT_EQ(ParseImportLine("0 0 0.1", line), LineKind::Data);
  // 0.1 has no exact binary form, so the expected value needs the same rounding; a plain 0.1L
  // would differ.
  EXPECT_EQ(line.Value, RoundToReal(0.1L));
}

TEST(ImportMatrix, RescalesTheRangeWithTheRealArithmetic) {
  struct Case { const char* values[3]; int stored[3]; };
  // The scale is 255 / (max - min) and results are cut, not rounded: for 10..20 it is 25.5, so 15
  // gives 5 * 25.5 = 127.5, stored as 127.
  const Case cases[] = {
      {{"0", "50", "100"}, {0, 127, 254}},  // Scale 2.55 held as a real lies just below it
      {{"10", "15", "20"}, {0, 127, 255}},
      {{"-1", "0", "1"}, {0, 127, 255}},
  };
  for (const Case& c : cases) {
    LargeByteMatrix m;
    // No line names the fourth column, so its 99 must survive the import.
    MakeImage(m, 4, 1, [](int, int) { return 99; });
    // The last line has no line end and must still count, which the value count of 3 checks.
    const std::string text = std::string("0 0 ") + c.values[0] + "\r\n0 1 " + c.values[1] + "\r\n0 2 " + c.values[2];
    FilePtr f = TextFile(text);
    const ImportOutcome outcome = ImportMatrix(m, f.get());
    EXPECT_EQ(outcome.Result, ImportResult::Done) << c.values[1];
    EXPECT_EQ(outcome.Values, 3);
    EXPECT_EQ(Elements(m), std::vector<std::uint8_t>({static_cast<std::uint8_t>(c.stored[0]),
                                                      static_cast<std::uint8_t>(c.stored[1]),
                                                      static_cast<std::uint8_t>(c.stored[2]), 99}))
        << c.values[1];
  }
}

TEST(ImportMatrix, OutsideLinesAreSkippedAndRefusedFilesChangeNothing) {
  LargeByteMatrix m;
  MakeImage(m, 3, 2, [](int c, int r) { return 10 * r + c; });
  const std::vector<std::uint8_t> before = Elements(m);

  // Lines give the row first, so "2 1 0" is row 2 and "0 3 2" is column 3. Done instead of
  // NoValues shows that values outside the matrix still count as read.
  FilePtr outside = TextFile("1000 0 5\n0 -1 1\n2 1 0\n0 3 2\n");  // every line outside the 3 x 2 matrix
  EXPECT_EQ(ImportMatrix(m, outside.get()).Result, ImportResult::Done);
  EXPECT_EQ(Elements(m), before);

  struct Refused { const char* text; ImportResult result; std::int64_t line; };
  // Equal values leave a range of 0, which no scale can stretch. Line numbers start at 1 and
  // include blank lines, hence 4; 0 means no line is to blame.
  const Refused cases[] = {
      {"", ImportResult::NoValues, 0},
      {"\r\n  \r\n", ImportResult::NoValues, 0},
      {"0 0 7\n1 1 7\n", ImportResult::AllEqual, 0},
      {"0 0 1\n0 1 2\n\n0 2 three\n", ImportResult::Malformed, 4},
  };
  for (const Refused& c : cases) {
    FilePtr f = TextFile(c.text);
    const ImportOutcome outcome = ImportMatrix(m, f.get());
    EXPECT_EQ(outcome.Result, c.result) << c.text;
    EXPECT_EQ(outcome.Line, c.line) << c.text;
    EXPECT_EQ(Elements(m), before) << c.text;
  }
}

TEST(ImportMatrix, CancelInEitherPassChangesNothing) {
  LargeByteMatrix m;
  MakeImage(m, 64, 64, [](int c, int r) { return c + r; });
  const std::vector<std::uint8_t> before = Elements(m);
  // Enough lines for several blocks.
  std::string text;
  // The lines go through all 64 x 64 cells many times over and come to about 1.27 million bytes.
  for (int i = 0; i < 120000; ++i) text += std::to_string(i % 64) + " " + std::to_string(i / 64 % 64) + " " + std::to_string(i % 1000) + "\r\n";
  for (int stopAt : {10, 60}) {
    FilePtr f = TextFile(text);
    std::vector<std::int32_t> seen;
    const ImportOutcome outcome = ImportMatrix(m, f.get(), [&](std::int32_t p) {
      seen.push_back(p);
      return p < stopAt;
    });
    EXPECT_EQ(outcome.Result, ImportResult::Cancelled) << stopAt;
    EXPECT_EQ(Elements(m), before) << stopAt;
    // Progress may jump past stopAt, so the last value seen is only required to have reached it.
    EXPECT_GE(seen.back(), stopAt);
  }
  // The same text without a cancel does change the matrix, so the equalities above are not met by
  // chance.
  FilePtr f = TextFile(text);
  EXPECT_EQ(ImportMatrix(m, f.get()).Result, ImportResult::Done);
  EXPECT_NE(Elements(m), before);
}

TEST(ImportMatrix, ExportThenImportLowersEveryLevelAboveZeroByOne) {
  LargeByteMatrix m;
  // Each level occurs once and Elements runs row by row, so after[v] is what became of level v.
  MakeImage(m, 16, 16, [](int c, int r) { return 16 * r + c; });
  FilePtr f = TextFile(Exported(m));
  ASSERT_EQ(ImportMatrix(m, f.get()).Result, ImportResult::Done);
  const std::vector<std::uint8_t> after = Elements(m);
  // The largest exported value is 892.5, so the scale is 255 / 892.5 = 2/7, which as a real lies
  // just below that. Level 10 is written as 35.0, comes back a hair under 10 and is cut to 9.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(after[v], v == 0 ? 0 : v - 1) << v;
}

TEST(ImportMatrix, ALineLongerThanABlockIsMalformed) {
  LargeByteMatrix m;
  MakeImage(m, 2, 2, [](int, int) { return 1; });
  // 3 << 20 is 3145728 blanks before a third line that would otherwise be valid.
  FilePtr f = TextFile("0 0 1\n0 1 2\n" + std::string(3 << 20, ' ') + "1 1 3\n");
  const ImportOutcome outcome = ImportMatrix(m, f.get());
  EXPECT_EQ(outcome.Result, ImportResult::Malformed);
  EXPECT_EQ(outcome.Line, 3);
}
