#pragma once
// The pixel matrix as text: one line "row column value" per element, the
// value being the element times 3.5 with one decimal in a field of 5
// characters, each line ended by CR LF, written column by column; read back
// in any order, rescaled so that the smallest value gives 0 and the largest
// 255. Numbers are written and read without locale-aware streams.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kernels/progress.h"
#include "matrix/bigmatri.h"
#include "platform/runtime.h"

namespace kernels {

// The value field of an element v: v * 3.5 with one decimal, right-aligned in
// 5 characters ("  0.0" for 0, "892.5" for 255).
std::array<char, 5> ExportValueField(std::uint8_t v);

enum class ExportResult { Done, WriteFailed, Cancelled };

// Writes every element of the matrix, padding columns included: for each
// column c from 0 (outer) and each row r from 0 (inner) the line
// "r c value\r\n". `step` is called with each column before it is written;
// answering false stops the export (Cancelled). WriteFailed when the file
// took less than it was given; the caller still closes it (and checks that).
ExportResult ExportMatrix(LargeByteMatrix& m, std::FILE* file, const RowProgress& step = {});

// One line of an import file: two integers and a real, separated by blanks
// or tabs; what follows the third number is skipped. A line of blanks only
// holds nothing.
struct ImportLine {
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  Real Value = 0;  // held as a real
};
enum class LineKind { Blank, Data, Malformed };
LineKind ParseImportLine(std::string_view line, ImportLine& out);

enum class ImportResult {
  Done,
  ReadFailed,  // the file could not be read to its end
  Malformed,   // Line is not two integers and a number
  NoValues,    // no line holds a value
  AllEqual,    // every value is Min: there is no range to scale
  Cancelled,
  NoMemory,    // no scratch matrix could be had
};
struct ImportOutcome {
  ImportResult Result = ImportResult::Done;
  std::int64_t Line = 0;    // the malformed line, counting from 1
  std::int64_t Values = 0;  // lines that hold a value
  Real Min = 0, Max = 0;
};

// Reads the file twice from where it stands: the first pass finds the
// smallest and largest value (and refuses the file as above), the second
// stores Trunc(Scale * (V - Min)) at (column, row), Scale = 255 / (Max - Min)
// held as a real, skipping lines outside the matrix. The matrix changes only
// when the answer is Done: the second pass fills a copy, taken over at the
// end. `step` is called with the percentage of the work done (the two passes
// are half each) after each block read; answering false cancels.
ImportOutcome ImportMatrix(LargeByteMatrix& m, std::FILE* file, const RowProgress& step = {});

}  // namespace kernels
