// The grey-level point operations of the "BM Modify" menu: each pixel of the
// processing window changes according to its own value only.
#include "process/bmprocess.h"

#include "process/kernels/point_kernels.h"

namespace {
constexpr const char* kByteRange = "0 <= x <=255";
constexpr const char* kBitRange = "1 <= x <=8";
}  // namespace

void TBMProcess::MatrixFill() {
  ByteCommand("Fill constant", kByteRange, "Fill ", [this](std::uint8_t v) {
    return BitmapArray.Fill(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixBias() {
  ByteCommand("Bias", kByteRange, "Bias ", [this](std::uint8_t v) {
    return BitmapArray.Bias(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

// Marks the centre pixel of the image; the value typed and the processing
// window play no part.
void TBMProcess::MatrixScale() {
  ByteCommand("Scale", kByteRange, "Scale ", [this](std::uint8_t) {
    kernels::MarkScaleCentre(BitmapArray, PixelWidth, PixelHeight);
    return true;
  });
}

void TBMProcess::MatrixCMin() {
  ByteCommand("Cmin", "minimum value", "Cmin ", [this](std::uint8_t v) {
    return BitmapArray.CMin(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixCMax() {
  ByteCommand("Cmax", "maximum value", "Cmax ", [this](std::uint8_t v) {
    return BitmapArray.CMax(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixInvert() {
  ByteCommand("Invert", "Threshold 0 <= x <=255", "Invert ", [this](std::uint8_t v) {
    return BitmapArray.Invert(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixThreshold() {
  ByteCommand("Threshold", kByteRange, "Threshold ", [this](std::uint8_t v) {
    return BitmapArray.Threshold(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixKodalith() {
  ByteCommand("Kodalith", "Threshold value", "Kodalith ", [this](std::uint8_t v) {
    return BitmapArray.Kodalith(FirstCol, FirstRow, LastCol, LastRow, v);
  });
}

void TBMProcess::MatrixBitPlane() {
  ByteCommand("Bitplane slice", kBitRange, "Bitplane ", [this](std::uint8_t x) {
    return kernels::BitPlaneSlice(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, x);
  });
}

void TBMProcess::MatrixNBits() {
  ByteCommand("N bits/pixel", kBitRange, "NBits ", [this](std::uint8_t x) {
    return kernels::NBitsPerPixel(BitmapArray, FirstCol, FirstRow, LastCol, LastRow, x);
  });
}

// Equal limits split the levels at the limit: below it 0, from it on 255.
void TBMProcess::MatrixXpandGray() {
  if (!Accepts()) return;
  Application->ExecDialog(new TXpandDlg(this, "Xpanddlg"));
  Apply("Xpandgray ", [this] {
    return BitmapArray.XpandGray(FirstCol, FirstRow, LastCol, LastRow, MinLevel, MaxLevel);
  });
}

void TBMProcess::MatrixGrayMap() {
  ByteCommand("Map Gray levels", "Output value for input of 127", "Graymap ",
              [this](std::uint8_t v) { return LookupTable(kernels::GrayMapTable(v)); });
}

void TBMProcess::MatrixLogarithm() {
  if (!Accepts()) return;
  Apply("Logarithm ", [this] { return LookupTable(kernels::LogarithmTable()); });
}
