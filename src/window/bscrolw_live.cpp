// The live displays of the image window: the full-screen view and the
// animation that blinks it between two pictures.
#include <algorithm>

#include "platform/fullscreen.h"
#include "platform/timer.h"
#include "window/bscrolw.h"

void TBitScrollWindow::FullScreen() {
  const TBitmapInfo& info = Bitmap_Mono ? Mono_BitmapInfo : BitmapInfo;
  const std::uint8_t* bits = Bitmap_Mono ? Mono_BitmapArray.Lock() : BitmapArray.Lock();
  // What cannot be shown is not shown; there is nothing to say.
  if (bits) DisplayDib(&info, bits, 0);
  if (Bitmap_Mono) Mono_BitmapArray.Unlock();
  else BitmapArray.Unlock();
}

bool TBitScrollWindow::StartAnimation(TBitScrollWindow& destination) {
  const std::uint64_t needed = BitmapInfo.bmiHeader.biSizeImage;
  if (Bitmap_Mono || destination.Bitmap_Mono || !BitmapArray.HasBlock() ||
      destination.BitmapArray.ByteSize() < needed) {
    Application->MessageBox(this,
                            "The destination holds fewer pixels than the source's picture: animate two images of "
                            "one size",
                            "Graventa", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!AnimationTimer) AnimationTimer = std::make_unique<TTimer>();
  AnimationPartner = &destination;
  AnimationShowsPartner = true;
  MonitorOn = true;
  ShowFrameOf(*this);
  AnimationShowsPartner = false;
  AnimationTimer->Start(TTimer::RefreshInterval(), [this] { AnimationStep(); });
  return true;
}

bool TBitScrollWindow::Animating() const { return AnimationTimer && AnimationTimer->Active(); }

void TBitScrollWindow::AnimationStep() {
  TBitScrollWindow* partner = AnimationPartner;
  // The other window may have gone or changed its size meanwhile.
  bool partnerFits = false;
  if (auto* frame = dynamic_cast<TMDIWindow*>(Parent())) {
    const std::vector<TWindow*> children = frame->Children();
    partnerFits = std::find(children.begin(), children.end(), partner) != children.end() &&
                  !partner->Bitmap_Mono && partner->BitmapArray.ByteSize() >= BitmapInfo.bmiHeader.biSizeImage;
  }
  const bool sourceFits = !Bitmap_Mono && BitmapArray.HasBlock();
  if (!MonitorOn || !partnerFits || !sourceFits) {
    // A click ends the blinking on the destination's picture.
    if (partnerFits && sourceFits) ShowFrameOf(*partner);
    AnimationTimer->Stop();
    AnimationPartner = nullptr;
    MonitorOn = false;
    return;
  }
  AnimationShowsPartner = !AnimationShowsPartner;
  ShowFrameOf(AnimationShowsPartner ? *partner : *this);
}

void TBitScrollWindow::ShowFrameOf(TBitScrollWindow& source) {
  MatrixLock lock(source.BitmapArray);
  if (!lock) return;
  if (HBITMAP frame = CreateDIBitmap(BitmapInfo, source.BitmapArray.ArrayAddr)) {
    BitmapHandle = std::move(frame);
    Invalidate(false);
  }
}
