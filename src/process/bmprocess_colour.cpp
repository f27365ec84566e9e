// "&Grayscale" and the "&Color separation" commands: each pixel of the
// processing window becomes a plane (grey, red, green, blue, Y, I or Q) of
// the colour the DIB colour table gives its value, through one 256-entry
// table. Grey, red, green and blue then install a ramp as the colour table of
// the whole image, and the display palette follows it.
#include <algorithm>

#include "process/bmprocess.h"
#include "resources/commands.h"

using kernels::ColourPlane;

const std::vector<TColourCommand>& TBMProcess::ColourCommands() {
  static const std::vector<TColourCommand> rows{
      {CM_GRAYSCALE, "Grayscale ", ColourPlane::Grey, true, true, true, true},
      {CM_REDCOMPONENT, "RedComponent ", ColourPlane::Red, true, true, false, false},
      {CM_GREENCOMPONENT, "GreenComponent ", ColourPlane::Green, true, false, true, false},
      {CM_BLUECOMPONENT, "BlueComponent ", ColourPlane::Blue, true, false, false, true},
      {CM_EXTRACTY, "Y component ", ColourPlane::Y, false, false, false, false},
      {CM_EXTRACTI, "I component ", ColourPlane::I, false, false, false, false},
      {CM_EXTRACTQ, "Q component ", ColourPlane::Q, false, false, false, false},
  };
  return rows;
}

void TBMProcess::RunColourCommand(const TColourCommand& command) {
  if (!Accepts()) return;
  // A byte of a 1- or 4-bit image holds several pixels; its value is no
  // index of the colour table.
  const int bits = BitCount();
  if (bits < 8) {
    ErrorMessage("This image has " + std::to_string(bits) +
                 " bits per pixel: each byte holds several pixels, so its colours cannot be converted pixel by "
                 "pixel. Nothing was changed");
    return;
  }
  RunAsOneStep(TChangeScope::Window, [&] { Apply(command.HistoryName, [&] {
    TPicture& picture = EditPicture();
    std::vector<RGBQUAD>& table = picture.Info.bmiColors;
    if (!LookupTable(kernels::PlaneTable(command.Plane, table))) return false;
    if (command.Ramp) {
      const int colours = picture.PaletteSize();
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(colours), table.size());
      kernels::WriteRamp(std::span(table.data(), n), command.Red, command.Green, command.Blue);
      picture.DisplayFromTable(colours);
      RealizeDisplayPalette();
    }
    return true;
  }); });
}
