/*
 * Carries pictures between TBitmap and Qt's clipboard, with problem filled only when a picture is
 * there but cannot be had.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

bool SetClipboardBitmap(const TBitmap& bitmap) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard || bitmap.IsNull()) return false;
  clipboard->setImage(bitmap.Image());
  return true;
}

HBITMAP GetClipboardBitmap(std::string& problem) {
  problem.clear();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return nullptr;
  const QMimeData* data = clipboard->mimeData();
  if (!data || !data->hasImage()) return nullptr;
  const QImage image = clipboard->image();
  // The clipboard has just announced an image, so a null one means that fetching it failed, not
  // that there is nothing to paste.
  if (image.isNull()) {
    problem = "The clipboard's picture cannot be pasted: it is larger than the " +
              std::to_string(QImageReader::allocationLimit()) + " MB a picture may take here, or memory is short";
    return nullptr;
  }
  auto bitmap = std::make_shared<TBitmap>(image.width(), image.height());
  if (bitmap->IsNull()) {
    problem = "There is not enough memory to paste the clipboard's " + std::to_string(image.width()) + " x " +
              std::to_string(image.height()) + " picture";
    return nullptr;
  }
  // Converted to the format the new bitmap was made with, so that pasting does not change its
  // pixel layout.
  bitmap->Image() = image.convertToFormat(bitmap->Image().format());
  return bitmap;
}
