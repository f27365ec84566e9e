#pragma once
// A device context on a printer, as the settings file's "device" entry names
// it (device name, driver, port):
//
//   driver "cups": the CUPS printer (queue) named by the port, or by the
//                  device name when the port is empty, through Qt Print
//                  Support; the page's printable area at the printer's
//                  resolution.
//   driver "pdf":  a PDF file at the path given as port (a leading "~/" is
//                  the home folder): A4 at 300 dots per inch, the whole page
//                  printable. The file is written as a new one beside the
//                  path and replaces it only when the job ends whole
//                  (platform/safe_file.h); a device (/dev/null) is written
//                  directly.
//
// A job runs: SetAbortProc, StartDoc, drawing, NewFrame per page, EndDoc.
// Each answers a status, > 0 when all is well and one of the SP_ codes when
// not; once a job is abandoned or has failed, the later steps answer < 0 and
// do nothing. While it prints, the printer calls the abort procedure now and
// then (between bands of a picture, at each page and at the end); when that
// answers false the job is abandoned and nothing comes out (whatever was at
// a PDF file's path stays as it was).
#include <functional>
#include <memory>
#include <string>

#include "platform/gdi.h"

enum SpoolResult : int {
  SP_ERROR = -1,
  SP_APPABORT = -2,
  SP_USERABORT = -3,
  SP_OUTOFDISK = -4,
  SP_OUTOFMEMORY = -5,
};

using TAbortProc = std::function<bool()>;

class TPrinterDC : public TDC {
 public:
  struct Impl;
  explicit TPrinterDC(std::unique_ptr<Impl> impl);
  // Abandons a job that was started and not ended.
  ~TPrinterDC() override;

  int GetDeviceCaps(int index) const override;
  int SetAbortProc(TAbortProc proc);
  int StartDoc(const std::string& documentName);
  // Ends the current page; drawing after it goes on a new one.
  int NewFrame();
  int EndDoc();
  // Why the job failed, in words, when the printer knows ("" otherwise).
  const std::string& LastError() const;

 protected:
  bool BeforeBand() override;

 private:
  void Abandon(int status);
  std::unique_ptr<Impl> impl_;
};

// Opens a context on the printer; nullptr when the driver is not "cups" or
// "pdf", when a name it needs is missing, or when there is no such printer.
std::unique_ptr<TPrinterDC> CreateDC(const char* driver, const char* device, const char* port);
