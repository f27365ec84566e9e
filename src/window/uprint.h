#pragma once
// The print module: one print job at a time on the printer that the settings
// file's entry "device" of section "windows" names (device name, driver,
// port: see platform/printer.h), with the "PRINTING" box that lets the user
// stop it. It knows nothing of images; the caller draws on PDC between
// PrnStart and PrnStop.
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "platform/printer.h"
#include "resources/dialog_ids.h"

// The next token of `s` up to the delimiter, which is replaced by a zero;
// with s = nullptr it goes on after the previous token. Answers nullptr when
// there is nothing left. A token may be empty; delimiters are not skipped.
char* NextToken(char* s, char delimiter);

// Opens the job named `documentName` and shows the abort box; answers
// whether the job is open. When it is not, the user has been told why.
bool PrnStart(const std::string& documentName);
// Ends the current page.
void NewPage();
// Ends the job (or abandons it when it was stopped), closes the abort box
// and releases the printer; a job that failed on the way is reported.
void PrnStop();

// The "PRINTING" box: any of its commands (Cancel, Esc) stops the job.
class TAbort : public TDialog {
 public:
  TAbort(TWindowsObject* parent, const std::string& resourceName);
  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }
  void SetupWindow() override;
  void Stop();
};

// The state of the job, module-wide.
extern std::unique_ptr<TPrinterDC> PDC;  // the printer while a job runs
extern bool Aborted;                     // the user stopped the job
extern bool Printing;                    // a job is open
extern int Status;                       // the last escape's result; the job goes on while > 0
extern TAbort* AbortDlg;                 // the abort box, or nullptr
