#pragma once
// The small vocabulary the window layer speaks: messages, rectangles, result
// codes, message-box styles and raster operations. No window system here.
#include <cstdint>
#include <string>

struct TPoint {
  std::int16_t X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Window messages delivered through the dispatch tables.
enum WindowMessage : unsigned {
  WM_COMMAND = 0x0111,
  WM_SIZE = 0x0005,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MOUSEWHEEL = 0x020A,
};

// Size types of WM_SIZE.
enum SizeType : unsigned { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// A message as a handler sees it: for mouse messages X and Y are client
// coordinates, for WM_SIZE the new client width and height and WParam the size
// type, for WM_MOUSEWHEEL (sent only while Ctrl is held: the plain wheel
// scrolls) WParam is the signed turn in eighths of a degree, 120 a notch, for
// WM_COMMAND WParam is the command id (or the id of the control that
// tells its parent, with X the control's value: see controls.h).
struct TMessage {
  unsigned Message = 0;
  unsigned WParam = 0;
  int X = 0;
  int Y = 0;
  long Result = 0;
};

// Dialog results and standard control ids.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2 };

// Message-box styles (combinable) and answers.
enum MessageBoxStyle : unsigned {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  // Save, Discard and Cancel: answered IDYES, IDNO and IDCANCEL.
  MB_SAVEDISCARDCANCEL = 0x0008,
  MB_ICONHAND = 0x0010,
  MB_ICONQUESTION = 0x0020,
  MB_ICONEXCLAMATION = 0x0030,
  MB_ICONASTERISK = 0x0040,
};
enum MessageBoxAnswer : int { IDYES = 6, IDNO = 7 };

// Raster operations of bitmap copies.
enum RasterOp : std::uint32_t {
  SRCCOPY = 0x00CC0020,
  NOTSRCCOPY = 0x00330008,
};

enum class TCursor { Arrow, HourGlass, Cross };
