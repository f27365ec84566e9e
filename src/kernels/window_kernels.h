#pragma once
// Work between whole windows: element arithmetic of two images into a third,
// copying a colour table, splitting a 24-bit image into three colour planes
// and joining them again, and rebuilding a colour image from Y, I and Q planes.
//
// None of these reads or writes outside any matrix, whatever the sizes and the
// bit depths of the windows: an element outside an input reads 0, a store
// outside an output is dropped. Each locks the matrices it uses for itself
// (locks nest, so the same matrix may play several roles) and answers false,
// with nothing changed, when one of them cannot be locked.
//
// The operations between windows and the split and join share the rows of
// large images between two threads as the band settings allow
// (kernels/two_threads.h): each row is worked as by one thread, so the bytes
// are the same. Their progress is told on the calling thread.
#include <cstdint>
#include <vector>

#include "kernels/progress.h"
#include "matrix/bigmatri.h"
#include "platform/dib.h"

namespace kernels {

// The thirteen element operations, by their menu codes.
enum class BmpOp : int { Add = 1, Sub, Mul, Div, And, Or, Xor, Min, Max, Ave, Compare, Mask, Overlay };

// output(c, r) <- first(c, r) op second(c, r) over rows x columns = the larger
// of the two inputs' row counts and column counts; an element outside an
// input reads 0, one outside the output is not stored; results clamp to
// 0..255. By op, with a and b the two elements: a + b, a - b, a * b, a div b
// (255 when b = 0), a and b, a or b, a xor b, min, max, (a + b) div 2,
// |a - b|, a where b > 0 else 0 (mask), b where b > 0 else a (overlay).
// Any of the three may be the same matrix: each element is read before it is
// written. A code outside 1..13 changes nothing.
bool BmpOpBmp(const LargeByteMatrix& first, const LargeByteMatrix& second, LargeByteMatrix& output, BmpOp op);

// Destination entries 0 .. destinationSize - 1 that exist in both tables take
// the source entry's red, green and blue; the reserved byte stays.
void CopyColourTable(const std::vector<RGBQUAD>& source, std::vector<RGBQUAD>& destination, int destinationSize);

// Splits rows of 24-bit pixels (blue, green, red) into three planes the caller
// made: for every (c, r) of red's matrix, red <- source(3c + 2, r), green <-
// source(3c + 1, r), blue <- source(3c, r). Source elements outside its matrix
// read 0; stores outside green's or blue's matrix are dropped. progress is
// called before each row of red; its answer is not consulted.
bool Decomp24(const LargeByteMatrix& source, LargeByteMatrix& red, LargeByteMatrix& green, LargeByteMatrix& blue,
              const RowProgress& progress = {});

// Joins three planes into rows of 24-bit pixels of output: for every (c, r)
// of red's matrix, output(3c, r) <- blue(c, r), (3c + 1, r) <- green(c, r),
// (3c + 2, r) <- red(c, r). Green and blue outside their matrices read 0;
// stores outside output are dropped. progress as for Decomp24.
bool Comb24(const LargeByteMatrix& red, const LargeByteMatrix& green, const LargeByteMatrix& blue, LargeByteMatrix& output,
            const RowProgress& progress = {});

// The entry of table nearest to (r, g, b) by squared distance, the first of
// equals; 0 for an empty table.
int NearestPaletteIndex(const std::vector<RGBQUAD>& table, int r, int g, int b);

// Rebuilds a colour from each element of the Y, I and Q planes (I and Q hold
// v for the component 1.2 v - 153) and stores the nearest entry among the
// first tableSize entries of table (at most 256) into output, for every (c, r)
// of y's matrix. I and Q outside their matrices read 0, stores outside output
// are dropped. With I' = 12 i - 1530 and Q' = 12 q - 1530, in 32-bit integers
// dividing toward zero, each clamped to 0..255:
//   R = (10000 y + 956 I' + 620 Q') div 10000
//   G = (10000 y - 272 I' - 647 Q') div 10000
//   B = (10000 y - 1108 I' + 1705 Q') div 10000
// The nearest entry of each (y, i, q) that occurs is worked out once and
// remembered, and then only among the entries that can be nearest to its
// neighbourhood of colours: the same answer as NearestPaletteIndex, without a
// search of the table per pixel. progress is called before each row of y;
// its answer is not consulted.
bool YIQToRGB(const LargeByteMatrix& y, const LargeByteMatrix& i, const LargeByteMatrix& q, LargeByteMatrix& output,
              const std::vector<RGBQUAD>& table, int tableSize, const RowProgress& progress = {});

}  // namespace kernels
