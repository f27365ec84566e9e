#pragma once
// The system clipboard's picture: what other programs copy and paste.
#include "platform/gdi.h"

// Puts a copy of the bitmap on the clipboard; false when it is empty.
bool SetClipboardBitmap(const TBitmap& bitmap);
#include <string>

// The picture on the clipboard, or nullptr when it holds none, or when the
// picture it holds cannot be had: then `problem` says why.
HBITMAP GetClipboardBitmap(std::string& problem);
