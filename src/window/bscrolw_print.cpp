// Printing the image: the print scale dialog and the Print command.
#include <cmath>

#include "window/bscrolw.h"
#include "window/uprint.h"

// A ratio of 1 or more is cut to a whole number, so that each pixel covers equally many printer
// dots; a smaller ratio stays a fraction. A 600 dpi printer and a 96 dpi screen give 6, not 6.25;
// 2400 printable dots for 3200 pixels give 0.75.
double PrintScaleFactor(int printScale, int printerDpi, int screenDpi, int printableWidth, int pixelWidth) {
  int numerator = 1, denominator = 1;
  if (printScale == 2) {
    numerator = printerDpi;
    denominator = screenDpi;
  } else if (printScale == 3) {
    numerator = printableWidth;
    denominator = pixelWidth;
  }
  // An unusable reading falls back to 1, which also keeps a zero denominator out of the division
  // below.
  if (numerator <= 0 || denominator <= 0) return 1;
  const int whole = numerator / denominator;
  return whole >= 1 ? whole : static_cast<double>(numerator) / denominator;
}

void TBitScrollWindow::CMFilePrint() {
  // A cancelled print scale prints nothing.
  if (Application->ExecDialog(new TPrintDlg(this, "PRINTDLG")) != IDOK) return;
  if (!shown_) return;
  // Once PrnStart succeeds, each branch below runs on to PrnStop, even when the printer takes no
  // bitmaps or the pixels cannot be locked.
  if (!PrnStart(fileName_)) return;
  const int rasterCaps = PDC->GetDeviceCaps(RASTERCAPS);
  const int horzRes = PDC->GetDeviceCaps(HORZRES);
  if (!(rasterCaps & RC_BITBLT)) {
    Application->MessageBox(this, "Device does not support bitmaps", "Error", MB_OK | MB_ICONEXCLAMATION);
  } else if (MatrixLock lock(picture_.Pixels); lock) {
    int screenDpi = 0;
    if (printScale_ == 2) screenDpi = GetDC()->GetDeviceCaps(LOGPIXELSX);
    const double factor =
        PrintScaleFactor(printScale_, PDC->GetDeviceCaps(LOGPIXELSX), screenDpi, horzRes, PixelWidth());
    PDC->SetStretchBltMode(COLORONCOLOR);
    // One factor for both sides keeps the picture's proportions.
    PDC->StretchDIBits(0, 0, static_cast<int>(std::trunc(factor * PixelWidth())),
                       static_cast<int>(std::trunc(factor * PixelHeight())), 0, 0, PixelWidth(), PixelHeight(),
                       picture_.Pixels.ArrayAddr, picture_.Info, DIB_RGB_COLORS, SRCCOPY);
    NewPage();
  }
  PrnStop();
}

// ---------------------------------------------------------------------------

TPrintDlg::TPrintDlg(TBitScrollWindow* parent, const std::string& resource)
    : TDialog(parent, resource), window_(parent) {}

// The scale is stored before the base Ok, as CMFilePrint uses it once the dialog has returned
// IDOK.
void TPrintDlg::Ok() {
  if (IsChecked(ID_PRINTNONE)) window_->SetPrintScale(1);
  else if (IsChecked(ID_PRINTSCREEN)) window_->SetPrintScale(2);
  else if (IsChecked(ID_PRINTMAXIMIZE)) window_->SetPrintScale(3);
  TDialog::Ok();
}
