/*
 * Prints through Qt, to a CUPS queue or into a PDF file, behind one drawing context. CreateDC
 * picks the target, StartDoc opens the output and starts the painter, BeforeBand gates the bands,
 * NewFrame closes a page and EndDoc finishes the job. These steps share a status, the started and
 * ended flags and an error text: once the status is zero or below, bands are refused and NewFrame
 * and EndDoc answer it.
 */
#include "platform/printer.h"

#include <QDir>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>

#include "platform/safe_file.h"

namespace {
constexpr int kPdfDotsPerInch = 300;

// "~/a.pdf" becomes the home directory plus "/a.pdf", as mid(1) keeps the slash; a bare "~" or
// "~name/a.pdf" passes unchanged.
QString ExpandHome(const QString& path) {
  if (path.startsWith("~/")) return QDir::homePath() + path.mid(1);
  return path;
}

// The PDF writer's output: every write goes into the safe file's stream,
// which keeps the reason of the first one that fails.
class TSafeFileDevice : public QIODevice {
 public:
  bool Open(std::FILE* stream) {
    stream_ = stream;
    return stream_ && open(QIODevice::WriteOnly);
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (!stream_) return -1;
    // A short write, say 100 of 4096 bytes, is reported as -1 and not as partial progress, so the
    // writer sees a failure.
    return std::fwrite(data, 1, static_cast<std::size_t>(size), stream_) == static_cast<std::size_t>(size) ? size : -1;
  }

 private:
  std::FILE* stream_ = nullptr;
};
}  // namespace

// Members are destroyed in reverse order, so the writer goes before the device it writes to, and
// the device before the file behind it.
struct TPrinterDC::Impl {
  QPainter painter;
  std::unique_ptr<QPrinter> printer;  // the cups driver
  std::string path;                   // the pdf driver: the file at `path`, replaced
  TSafeFile out;                      // whole when the job ends (a new file till then),
  TSafeFileDevice device;             // written through this device
  std::unique_ptr<QPdfWriter> pdf;    // by the writer drawing into it
  TAbortProc abortProc;
  int status = 1;  // > 0 while the job is well
  bool started = false, ended = false, pageEnded = false;
  std::string error;

  QPagedPaintDevice* Device() const {
    return printer ? static_cast<QPagedPaintDevice*>(printer.get()) : static_cast<QPagedPaintDevice*>(pdf.get());
  }
  bool PrinterFailed() const { return printer && printer->printerState() == QPrinter::Error; }
};

std::unique_ptr<TPrinterDC> CreateDC(const char* driver, const char* device, const char* port) {
  if (!driver || !device || !port) return nullptr;
  const QString kind = QString::fromUtf8(driver).trimmed().toLower();
  auto impl = std::make_unique<TPrinterDC::Impl>();
  if (kind == "cups") {
    QString queue = QString::fromUtf8(port).trimmed();
    // The port names the queue; the device name serves when the port is blank.
    if (queue.isEmpty()) queue = QString::fromUtf8(device).trimmed();
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (queue.isEmpty() || info.isNull()) return nullptr;
    impl->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    impl->printer->setColorMode(QPrinter::Color);
  } else if (kind == "pdf") {
    const QString path = ExpandHome(QString::fromUtf8(port).trimmed());
    if (path.isEmpty()) return nullptr;
    impl->path = path.toStdString();
    // The device is still closed here. StartDoc opens it, so making the context leaves the path
    // untouched, yet the page can already be measured.
    impl->pdf = std::make_unique<QPdfWriter>(&impl->device);
    impl->pdf->setResolution(kPdfDotsPerInch);
    // With no margins the whole sheet is drawable: 210 mm / 25.4 x 300 gives about 2480 pixels
    // across, and 297 mm about 3508 down.
    impl->pdf->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    impl->pdf->setCreator("Graventa");
  } else {
    return nullptr;
  }
  return std::make_unique<TPrinterDC>(std::move(impl));
}

// The base takes its painter reference before the pointer is moved; it stays valid because the
// move leaves the heap object where it is.
TPrinterDC::TPrinterDC(std::unique_ptr<Impl> impl) : TDC(impl->painter), impl_(std::move(impl)) {}

TPrinterDC::~TPrinterDC() {
  if (impl_->started && !impl_->ended) Abandon(SP_APPABORT);
}

int TPrinterDC::GetDeviceCaps(int index) const {
  const QPagedPaintDevice* device = impl_->Device();
  switch (index) {
    case HORZRES: return device->width();
    case VERTRES: return device->height();
    case LOGPIXELSX: return device->logicalDpiX();
    case LOGPIXELSY: return device->logicalDpiY();
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHDIB;
    default: return 0;
  }
}

const std::string& TPrinterDC::LastError() const { return impl_->error; }

int TPrinterDC::SetAbortProc(TAbortProc proc) {
  impl_->abortProc = std::move(proc);
  return 1;
}

int TPrinterDC::StartDoc(const std::string& documentName) {
  if (impl_->started) return SP_ERROR;
  const QString name = QString::fromStdString(documentName);
  if (impl_->pdf) {
    if (!impl_->out.Open(impl_->path) || !impl_->device.Open(impl_->out.Stream())) {
      impl_->error = impl_->out.Error().empty() ? "Unable to write " + impl_->path : impl_->out.Error();
      impl_->out.Abandon();
      return impl_->status = SP_ERROR;
    }
    impl_->pdf->setTitle(name);
  } else {
    impl_->printer->setDocName(name);
  }
  if (!impl_->painter.begin(impl_->Device()) || impl_->PrinterFailed()) {
    impl_->error = "The printer does not take the job";
    if (impl_->pdf) {
      impl_->device.close();
      impl_->out.Abandon();
    }
    return impl_->status = SP_ERROR;
  }
  // The picture's pixels exactly as drawn: no smoothing, no lossy compression.
  impl_->painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  impl_->painter.setRenderHint(QPainter::LosslessImageRendering, true);
  // Set once the painter has begun, so after a failed start the destructor finds no job to
  // abandon.
  impl_->started = true;
  return impl_->status = 1;
}

bool TPrinterDC::BeforeBand() {
  if (!impl_->started || impl_->ended || impl_->status <= 0) return false;
  if (impl_->abortProc && !impl_->abortProc()) {
    Abandon(SP_APPABORT);
    return false;
  }
  // The page break waits for the next page's first band: two pages, each followed by NewFrame,
  // cause one newPage call and no blank sheet at the end.
  if (impl_->pageEnded) {
    impl_->pageEnded = false;
    if (!impl_->Device()->newPage()) {
      impl_->error = "The printer cannot start a new page";
      Abandon(SP_ERROR);
      return false;
    }
  }
  return true;
}

int TPrinterDC::NewFrame() {
  // A failed job answers its own code; one not started or already ended, with status still 1,
  // answers SP_ERROR.
  if (!impl_->started || impl_->ended || impl_->status <= 0) return impl_->status > 0 ? SP_ERROR : impl_->status;
  if (impl_->abortProc && !impl_->abortProc()) {
    Abandon(SP_APPABORT);
    return impl_->status;
  }
  if (impl_->PrinterFailed()) {
    impl_->error = "The printer reported an error";
    Abandon(SP_ERROR);
    return impl_->status;
  }
  impl_->pageEnded = true;
  return 1;
}

int TPrinterDC::EndDoc() {
  if (!impl_->started || impl_->ended || impl_->status <= 0) return impl_->status > 0 ? SP_ERROR : impl_->status;
  if (impl_->abortProc && !impl_->abortProc()) {
    Abandon(SP_APPABORT);
    return impl_->status;
  }
  impl_->ended = true;
  // Ending the painter makes the PDF writer emit the rest of the document, so it must come before
  // the device closes and the file is committed.
  const bool painted = impl_->painter.end();
  if (impl_->pdf) {
    impl_->device.close();
    // The file takes the path's place only now, whole; a write that failed
    // on the way says why, and the path keeps what it held.
    if (!painted) {
      impl_->out.Abandon();
      if (impl_->out.Error().empty()) impl_->out.Fail("the PDF could not be made");
    }
    if (!painted || !impl_->out.Commit()) {
      impl_->error = impl_->out.Error();
      return impl_->status = SP_OUTOFDISK;
    }
  } else if (!painted || impl_->PrinterFailed()) {
    impl_->error = "The printer reported an error";
    return impl_->status = SP_ERROR;
  }
  return 1;
}

void TPrinterDC::Abandon(int status) {
  impl_->status = status;
  if (!impl_->started || impl_->ended) return;
  impl_->ended = true;
  // Aborting comes before the painter ends, since ending it normally would complete the print job.
  if (impl_->printer) impl_->printer->abort();
  if (impl_->painter.isActive()) impl_->painter.end();
  if (impl_->pdf) {
    impl_->device.close();
    impl_->out.Abandon();
  }
}
