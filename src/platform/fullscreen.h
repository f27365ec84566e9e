#pragma once
// The full-screen display of a DIB: the picture alone on the whole screen,
// scaled up by the largest whole factor that fits, in its own colours, until
// a key or a click ends it. A live display (a frame grabber's monitor) begins
// once, shows frame after frame without waiting, and ends.
#include <cstdint>

#include "platform/dib.h"
#include "platform/gdi.h"

enum DisplayDibFlags : unsigned {
  DISPLAYDIB_MODE = 0x000F,
  DISPLAYDIB_MODE_DEFAULT = 0,
  DISPLAYDIB_MODE_320X200X8 = 1,
  DISPLAYDIB_MODE_320_240_8 = 5,
  DISPLAYDIB_NOPALETTE = 0x0010,  // keep the colours of the frame before
  DISPLAYDIB_NOCENTER = 0x0020,   // the picture at the top left
  DISPLAYDIB_NOWAIT = 0x0040,     // answer at once
  DISPLAYDIB_BEGIN = 0x8000,      // enter the full-screen display and stay in it
  DISPLAYDIB_END = 0x4000,        // leave it
};

enum DisplayDibResult : int {
  DISPLAYDIB_NOERROR = 0,
  DISPLAYDIB_NOTSUPPORTED = 1,
  DISPLAYDIB_INVALIDDIB = 2,
  DISPLAYDIB_INVALIDFORMAT = 3,
  DISPLAYDIB_INVALIDTASK = 4,
};

// Shows the DIB (header, colour table, bits bottom row first) on the whole
// screen. Without DISPLAYDIB_NOWAIT or DISPLAYDIB_BEGIN it waits until a key
// or a click and then leaves the display (while a scripted user answers for
// the person, it does not wait). `info` and `bits` may be null with
// DISPLAYDIB_END, or with DISPLAYDIB_BEGIN to show a black screen.
int DisplayDib(const TBitmapInfo* info, const std::uint8_t* bits, unsigned flags);

// True once per key or click on the live display since the last call: how a
// live loop learns that the user wants it to end.
bool DisplayDibTakeClick();
// A key or click on the live display, given by a scripted user in place of a
// person's; nothing when the display is not up.
void DisplayDibClick();
// Whether the full-screen display is up, and the last picture it showed
// (nullptr before the first), for the program's own checks.
bool DisplayDibActive();
HBITMAP DisplayDibLastFrame();
