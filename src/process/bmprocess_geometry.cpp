// The geometric operations of the "BM Modify" menu: pixelate, zoom, the
// mirrors, the quarter turn, translation, shear and cut-out, and drawing the
// rubber band's rectangle. Zoom, the turn, shear and cut-out make a matrix of
// another size; the image changes only once the new matrix is whole.
#include <cmath>

#include "kernels/geometry_kernels.h"
#include "process/bmprocess.h"

using kernels::GeometryResult;

void TBMProcess::TooBig() {
  Application->MessageBox(this, "Could not create temp buffer", "Too big ?", MB_OK | MB_ICONEXCLAMATION);
}

bool TBMProcess::AdoptResult(GeometryResult result, LargeByteMatrix& made) {
  if (result == GeometryResult::NoNewMatrix) TooBig();
  if (result != GeometryResult::Done) return false;
  EditPicture().TakeMatrix(std::move(made));
  return true;
}

void TBMProcess::MatrixPixelate() {
  const std::optional<std::uint8_t> block = AskByte("Pixelate", "Block size");
  // A block of no pixels never advances: like a cancelled prompt, nothing happens.
  if (!block || *block == 0) return;
  Apply("Pixelate ", [&] { return kernels::Pixelate(Pixels(), ProcessingRect(), *block) == GeometryResult::Done; });
}

void TBMProcess::MatrixZoom() {
  if (Application->ExecDialog(new TZoomDlg(this, "Zoomdlg", choices_)) != IDOK) return;
  const TPixelRect window = ProcessingRect();
  const auto newHeight =
      static_cast<std::int32_t>(std::trunc(choices_.VertScale * kernels::SpanOf(window.FirstRow, window.LastRow) + 0.5L));
  GeometryResult result = GeometryResult::Done;
  LargeByteMatrix zoomed;
  ApplyWithProgress("Zoom ", {"Zoom", newHeight, " rows", "Current row"}, [&](const kernels::RowProgress& step) {
    result = kernels::Zoom(Pixels(), window, choices_.HorzScale, choices_.VertScale, choices_.Interpolate, zoomed, step);
    if (result != GeometryResult::Done) return TWorkEnd::Stopped();
    EditPicture().TakeMatrix(std::move(zoomed));
    ResetProcessingWindow();
    return TWorkEnd::Finished();
  });
  // Factors that leave no pixel change nothing; a zoom too big for memory
  // says so and is logged all the same.
  if (result == GeometryResult::NoNewMatrix) {
    TooBig();
    Log("Zoom ");
  }
}

void TBMProcess::MatrixVertMirror() {
  Apply("VertMirror ", [this] { return Pixels().VertMirror(); });
}

void TBMProcess::MatrixHorzMirror() {
  Apply("HorzMirror ", [this] { return Pixels().HorzMirror(); });
}

// The processing window stays as it was, even where it no longer fits.
void TBMProcess::MatrixRotate() {
  Apply("Rotate ", [this] {
    LargeByteMatrix turned;
    return AdoptResult(kernels::Rotate90(Pixels(), turned), turned);
  });
}

// The answer is a byte, so the picture can only move to the right.
void TBMProcess::MatrixTranslate() {
  const std::optional<std::uint8_t> shift = AskByte("Shift", "Input a shift (+/- pixels):");
  if (!shift) return;
  Apply("Translate ", [&] {
    const GeometryResult result = kernels::Translate(Pixels(), ProcessingRect(), PixelWidth(), PixelHeight(), *shift);
    if (result == GeometryResult::NoNewMatrix) TooBig();
    return result == GeometryResult::Done;
  });
}

void TBMProcess::MatrixShear() {
  std::string text = FormatReal(0.0L, 5, 3);
  if (Application->ExecDialog(new TInputDialog(this, "Shear Angle ", "Input an angle in degrees:", text, 6)) != IDOK)
    return;
  const std::optional<Real> angle = CheckedReal(this, text, "The angle", -360, 360);
  if (!angle) return;
  if (kernels::ShearWidth(Pixels().MaxCols, Pixels().MaxRows, *angle).Refused) {
    ErrorMessage("An angle of " + text + " degrees cannot shear this image: its tangent is too steep");
    return;
  }
  GeometryResult result = GeometryResult::Done;
  LargeByteMatrix sheared;
  ApplyWithProgress("Shear ", {"Shear", Pixels().MaxRows, " rows", "Current row"},
                    [&](const kernels::RowProgress& step) {
                      result = kernels::Shear(Pixels(), *angle, sheared, step);
                      return AdoptResult(result, sheared) ? TWorkEnd::Finished() : TWorkEnd::Stopped();
                    });
}

void TBMProcess::CutOutRectangle() {
  Apply("Cutout ", [this] {
    LargeByteMatrix window;
    if (!AdoptResult(kernels::CutOut(Pixels(), ProcessingRect(), window), window)) return false;
    ResetProcessingWindow();
    return true;
  });
}

// The rubber band's rectangle drawn inverted: a second use erases it. The
// picture is not changed, so any image may show it.
void TBMProcess::ShowRectangle() {
  const std::unique_ptr<TDC> dc = GetDC();
  dc->SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
  dc->SetNullBrush();
  dc->SetDrawMode(DrawMode::Not);
  DrawRubberBand(*dc);
  dc->SetDrawMode(DrawMode::Copy);
}
