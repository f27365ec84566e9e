// "Grab Video": the frame grabber's live picture on the whole screen until
// the user clicks, then one frame captured into the image.
#include <algorithm>

#include "grabber/grabber.h"
#include "platform/fullscreen.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "process/bmprocess.h"

namespace {
const char* const kNoAnswer = "The frame grabber does not answer";

// Resets the board and loads its default registers, video off.
bool InitBoard() {
  SetReset(1);
  SetReset(0);
  if (!SetPal() || !Clr_VidEnable()) return false;
  Delay(1000);
  if (!Clr_Grab()) return false;
  SetAddress(0);
  return ClrGenlock();
}
}  // namespace

bool TBMProcess::HoldsFrame() const {
  // 256 columns, so that the lines of a frame are the rows of the image, and
  // 256 rows: a 64 KB block for the 255 lines and the row below them.
  return !Bitmap_Mono && BitmapInfo.bmiHeader.biBitCount == 8 && PixelWidth == kFrameColumns &&
         BitmapArray.MaxCols == kFrameColumns && BitmapArray.MaxRows >= 256 &&
         BitmapArray.ByteSize() >= kFrameBlock;
}

void TBMProcess::CMGrabVideo() {
  if (Grabbing() || !Accepts()) return;
  if (!HoldsFrame()) {
    ErrorMessage("A video frame is 256 X 255 pixels: grab it into an 8-bit image 256 pixels wide and at least "
                 "256 rows high (File New 256 X 256)");
    return;
  }
  if (!InitBoard() || !Clr_VidEnable()) {
    ErrorMessage(kNoAnswer);
    return;
  }
  MonitorOn = true;
  {
    MatrixLock lock(BitmapArray);
    if (!lock) return;
    GrabBlock.assign(BitmapArray.ArrayAddr, BitmapArray.ArrayAddr + BitmapArray.ByteSize());
  }
  if (HBITMAP shown = CreateDIBitmap(BitmapInfo, GrabBlock.data())) BitmapHandle = std::move(shown);
  DisplayDib(&BitmapInfo, GrabBlock.data(), DISPLAYDIB_BEGIN);
  // The live frames come from the event loop, so that the program goes on
  // answering, and a click into this window reaches it and ends them.
  if (!GrabTimer) GrabTimer = std::make_unique<TTimer>();
  GrabTimer->Start(TTimer::RefreshInterval(), [this] { GrabStep(); });
}

bool TBMProcess::GrabStep() {
  if (!Grabbing()) return false;
  // A key or a click on the full-screen picture, like a click into the window.
  if (DisplayDibTakeClick()) MonitorOn = false;
  if (!HoldsFrame() || BitmapArray.ByteSize() != GrabBlock.size()) {
    EndLiveVideo();
    BmpCreate();
    ErrorMessage("The image changed while the video ran: nothing was grabbed");
    return false;
  }
  std::uint8_t* block = GrabBlock.data();
  if (MonitorOn) {
    // One live frame: video byte k to block offset 0xFF00 - k, shown at once.
    if (!Set_Grab() || !WaitFrame()) {
      EndLiveVideo();
      BmpCreate();
      ErrorMessage(kNoAnswer);
      return false;
    }
    SetAddress(0);
    GetVRAMD(0xFF00, block + 0xFF00);
    DisplayDib(&BitmapInfo, block, DISPLAYDIB_NOWAIT | DISPLAYDIB_NOPALETTE);
    return true;
  }

  // The click: leave the full screen and capture the frame into the image.
  DisplayDib(nullptr, nullptr, DISPLAYDIB_END);
  const bool captured = Capture(block, GrabBlock.size());
  if (captured) {
    MatrixLock lock(BitmapArray);
    if (lock) std::copy(GrabBlock.begin(), GrabBlock.end(), BitmapArray.ArrayAddr);
  }
  EndLiveVideo();
  BmpCreate();
  Invalidate(false);
  if (!captured) ErrorMessage(kNoAnswer);
  return false;
}

void TBMProcess::EndLiveVideo() {
  if (GrabTimer) GrabTimer->Stop();
  if (!Grabbing()) return;
  GrabBlock.clear();
  GrabBlock.shrink_to_fit();
  MonitorOn = false;
  if (DisplayDibActive()) DisplayDib(nullptr, nullptr, DISPLAYDIB_END);
}

bool TBMProcess::CanClose() {
  EndLiveVideo();
  return TBitScrollWindow::CanClose();
}
