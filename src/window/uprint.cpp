/*
 * Runs one print job as a sequence: PrnStart, drawing on PDC with NewPage after each page, then
 * PrnStop. The globals PDC, Status, Printing and AbortDlg carry the job between those calls; once
 * Status falls to zero or below, NewPage and EndDoc are skipped. While the job prints, AbortProc
 * pumps messages, so a command in the abort box can reach TAbort::Stop, whose flag Aborted turns
 * AbortProc's answer to false.
 */
#include "window/uprint.h"

#include <cstring>
#include <vector>

#include "platform/application.h"
#include "platform/profile.h"
#include "platform/runtime.h"

std::unique_ptr<TPrinterDC> PDC;
bool Aborted = false;
bool Printing = false;
int Status = 0;
TAbort* AbortDlg = nullptr;

namespace {
char* savedPosition = nullptr;

void Complain(const std::string& text) {
  Application->MessageBox(Application->MainWindow, text, "error", MB_OK | MB_ICONEXCLAMATION);
}

// Clears AbortDlg before closing the box, so a second call made while CloseDialog runs finds
// nothing to delete twice.
void CloseAbortBox() {
  if (!AbortDlg) return;
  TAbort* box = AbortDlg;
  AbortDlg = nullptr;
  box->CloseDialog(IDCANCEL);
  delete box;
}

// Called by the printer while it prints: lets the program's waiting events
// through (so that windows repaint and the abort box answers its Cancel and
// Esc) and tells the printer whether to go on.
bool AbortProc() {
  if (!Aborted) Application->PumpMessages();
  return !Aborted;
}
}  // namespace

char* NextToken(char* s, char delimiter) {
  if (!s) s = savedPosition;
  if (!s) return nullptr;
  if (char* found = std::strchr(s, delimiter)) {
    *found = '\0';
    // The position is kept in one module-wide variable, so two strings cannot be split in turns.
    // For "PDF,pdf,x" the calls give PDF, pdf, x and then nullptr; an empty string gives one empty
    // token first.
    savedPosition = found + 1;
  } else {
    savedPosition = nullptr;
  }
  return s;
}

// Why the settings file's printer entry gives no printer: the entry, the
// file and what to set.
std::string WhyNoPrinter(const std::string& entry, const char* driver, const char* port) {
  auto trimmed = [](const char* text) {
    std::string t = text ? text : "";
    // On blank text find_first_not_of gives npos, so everything goes; npos + 1 in the next line
    // then wraps to 0, a valid position in an empty string.
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    return t;
  };
  const std::string kind = LowerCase(trimmed(driver));
  std::string why;
  if (trimmed(entry.c_str()).empty()) why = "No printer is set";
  else if (kind != "cups" && kind != "pdf") why = "The printer driver \"" + kind + "\" is not known (cups or pdf)";
  else if (kind == "pdf" && trimmed(port).empty()) why = "The PDF printer names no file";
  else why = "The printer cannot be found";
  why += ": the entry device= in section [windows] of ";
  why += ProfilePath();
  why += " is \"" + entry + "\"; for example device=PDF,pdf,~/graventa-page.pdf prints into a PDF file";
  return why;
}

bool PrnStart(const std::string& documentName) {
  if (Printing) {
    Complain("A print job is running: wait until it has ended");
    return false;
  }
  // The whole entry: a PDF path may be long.
  const std::string entry = GetProfileString("windows", "device", "");
  // NextToken writes zeros into its text, so it works on this copy. The entry stays whole for
  // WhyNoPrinter, and the tokens point into buffer, which must outlive their use.
  std::vector<char> buffer(entry.begin(), entry.end());
  buffer.push_back('\0');
  const char* device = NextToken(buffer.data(), ',');
  const char* driver = NextToken(nullptr, ',');
  const char* port = NextToken(nullptr, ',');

  // Cleared before AbortProc is installed; a flag left from a stopped job would end this one at
  // once.
  Aborted = false;
  PDC = CreateDC(driver, device, port);
  if (PDC) {
    AbortDlg = new TAbort(Application->MainWindow, "ABORTDIAG");
    if (!Application->MakeWindow(AbortDlg)) {
      AbortDlg = nullptr;  // MakeWindow deleted it
      Complain("Application error -2: the window could not be made");
    } else {
      Status = PDC->SetAbortProc(AbortProc);
      if (Status >= 0) Status = PDC->StartDoc(documentName);
      Printing = Status > 0;
    }
  }
  if (!Printing) {
    CloseAbortBox();
    std::string text = "Printer initialization failed";
    const std::string why = PDC ? PDC->LastError() : WhyNoPrinter(entry, driver, port);
    if (!why.empty()) {
      text += '\n';
      text += why;
    }
    PDC.reset();
    Complain(text);
  }
  return Printing;
}

void NewPage() {
  if (Printing && Status > 0) Status = PDC->NewFrame();
}

void PrnStop() {
  if (!Printing) return;
  if (Status > 0) Status = PDC->EndDoc();
  CloseAbortBox();
  // The reason is fetched while PDC still exists. A job the user stopped is not reported as a
  // failure.
  const std::string why = PDC->LastError();
  PDC.reset();
  Printing = false;
  if (Status <= 0 && !Aborted)
    Complain("Printing failed: the page did not come out" + (why.empty() ? std::string() : "\n" + why));
}

// ---------------------------------------------------------------------------

TAbort::TAbort(TWindowsObject* parent, const std::string& resourceName) : TDialog(parent, resourceName) {}

const TResponseTable& TAbort::Responses() {
  static const TResponseTable table{&TDialog::Responses(), {
      Command(ID_ABORTCANCEL, &TAbort::Stop),
      Command(IDCANCEL, &TAbort::Stop),
      Command(IDOK, &TAbort::Stop),
  }};
  return table;
}

void TAbort::SetupWindow() {
  TDialog::SetupWindow();
  Show();  // and with it the focus
}

void TAbort::Stop() { Aborted = true; }
