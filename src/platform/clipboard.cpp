#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

bool SetClipboardBitmap(const TBitmap& bitmap) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard || bitmap.IsNull()) return false;
  clipboard->setImage(bitmap.Image());
  return true;
}

HBITMAP GetClipboardBitmap() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return nullptr;
  const QImage image = clipboard->image();
  if (image.isNull()) return nullptr;
  auto bitmap = std::make_shared<TBitmap>(image.width(), image.height());
  if (bitmap->IsNull()) return nullptr;
  bitmap->Image() = image.convertToFormat(bitmap->Image().format());
  return bitmap;
}
