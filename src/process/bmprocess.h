#pragma once
// The image window with the commands that change its image, and what those
// commands share: the byte prompt and the parameter dialogs they ask with,
// the grey-level mapping, the progress dialog and the process history.
//
// Every command follows one sequence: refuse what cannot be processed, ask
// for the parameter, change the pixels of the processing window with the
// hourglass shown, rebuild the display and append the command's history name.
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/centred_dialog.h"
#include "kernels/point_kernels.h"
#include "kernels/geometry_kernels.h"
#include "kernels/palette_kernels.h"
#include "kernels/progress.h"
#include "resources/dialog_ids.h"
#include "window/bscrolw.h"

class TStatus;
class TBMProcess;
using kernels::LUTType;

// What the parameter dialogs of a window last took, shown again the next time
// they open. The filter methods are 0 until their dialog took a choice.
struct TCommandChoices {
  std::uint8_t MinLevel = 0, MaxLevel = 255;  // "Expand Gray Levels"
  Real HorzScale = 1.0, VertScale = 1.0;      // "Zoom"
  bool Interpolate = false;
  std::int16_t HighPass = 0, LowPass = 0, Dip = 0, Emboss = 0;
};

// A command that asks for at most one byte and applies one kernel to the
// processing window. Such commands are rows of one table (bmprocess_point.cpp),
// all run by the same sequence, RunPointCommand.
struct TPointCommand {
  unsigned Id;
  const char* Caption;      // the byte prompt's caption; nullptr: nothing is asked
  const char* Prompt;       // the byte prompt's text
  const char* HistoryName;  // the line the history gets
  // Changes the pixels with the answer (0 when nothing was asked); false when
  // nothing changed.
  bool (*Kernel)(TBMProcess& window, std::uint8_t answer);
  // What the kernel may change.
  TChangeScope Changes = TChangeScope::Window;
};

// A neighbourhood filter: its parameter (a dialog's choice or a typed byte),
// its kernel and the progress dialog it shows. Rows of one table
// (bmprocess_filters.cpp), all run by RunFilterCommand.
struct TFilterCommand {
  using Plain = bool (*)(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& window,
                         const kernels::RowProgress& step);
  using WithParameter = bool (*)(LargeByteMatrix& image, LargeByteMatrix& temp, const TPixelRect& window,
                                 std::int16_t parameter, const kernels::RowProgress& step);
  // How the parameter is asked: not at all, by a dialog of radio buttons
  // (its resource, its buttons, the choice it keeps), or with the byte prompt.
  enum class Asks { Nothing, Choice, Byte };

  unsigned Id;
  const char* ProgressTitle;  // nullptr: no progress dialog
  const char* CountSuffix;    // after the column count in the progress dialog
  const char* HistoryName;
  std::variant<Plain, WithParameter> Kernel;
  Asks Parameter = Asks::Nothing;
  // A choice: the dialog resource, its buttons in order, and the choice
  // the window keeps. The byte prompt: its caption and text.
  const char* Dialog = nullptr;
  std::vector<int> Buttons = {};
  std::int16_t TCommandChoices::*Kept = nullptr;
  const char* Prompt = nullptr;
};

// A command of the "&Pal Modify" menu that rewrites the display palette by a
// rule: rows of one table (bmprocess_palette.cpp), run by RunPaletteCommand.
struct TPaletteCommand {
  unsigned Id;
  kernels::PaletteRule Rule;
};

// A command that turns each pixel of the processing window into a plane of
// the colour the DIB colour table gives it ("&Grayscale" and the "&Color
// separation" commands), and may install a ramp as the colour table: rows of
// one table (bmprocess_colour.cpp), run by RunColourCommand.
struct TColourCommand {
  unsigned Id;
  const char* HistoryName;
  kernels::ColourPlane Plane;
  bool Ramp;                     // installs a ramp of the components below
  bool Red, Green, Blue;         // the ramp's components
};

// A command with a method of its own, and whether it works on the pixels of
// an image of at most 8 bits per pixel (checked by Accepts before the method
// runs). Rows of one table (bmprocess.cpp), run by RunMethodCommand.
struct TMethodCommand {
  unsigned Id;
  void (TBMProcess::*Run)();
  bool NeedsBytes;
  // What the method may change: what is kept for its undo step.
  TChangeScope Changes;
};

// The progress dialog of a long command: its title, the total (a count and
// its unit, such as " rows") and the label of the number at work.
struct TProgressTitle {
  std::string Title;
  std::int32_t Total;
  std::string Unit;
  std::string Label;
};

// How a long command's work ended: done, or stopped with the image as it was,
// with a message for the user or (an empty one) quietly.
struct TWorkEnd {
  bool Done = true;
  std::string Message;
  static TWorkEnd Finished() { return {}; }
  static TWorkEnd Stopped(std::string message = {}) { return {false, std::move(message)}; }
};

class TBMProcess : public TBitScrollWindow {
 public:
  TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
             TOpenProgress* progress = nullptr);
  TBMProcess(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows, TBlankImage);
  ~TBMProcess() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  // The commands with methods of their own, one row each.
  static const std::vector<TMethodCommand>& MethodCommands();
  void RunMethodCommand(const TMethodCommand& command);
  // The byte-prompt, table and no-argument commands, one row each.
  static const std::vector<TPointCommand>& PointCommands();
  void RunPointCommand(const TPointCommand& command);
  // The neighbourhood filters, one row each.
  static const std::vector<TFilterCommand>& FilterCommands();
  void RunFilterCommand(const TFilterCommand& filter);

  // The display-palette commands, one row each; the palette's update from
  // and to the DIB colour table, and its adjustment window.
  static const std::vector<TPaletteCommand>& PaletteCommands();
  void RunPaletteCommand(const TPaletteCommand& command);
  void UpdatePalette();
  void RestorePalette();
  void PalAdjust();
  // Adds the offsets to every display palette entry that stands for a colour
  // of the image and shows the picture through the result.
  void AdjustDisplayColours(std::int16_t red, std::int16_t green, std::int16_t blue);
  // "&Grayscale" and the colour separation commands, one row each.
  static const std::vector<TColourCommand>& ColourCommands();
  void RunColourCommand(const TColourCommand& command);
  // The pixel matrix to and from a text file.
  void ExportFile();
  void ImportFile();

  // Commands with a dialog of their own or a progress dialog.
  void MatrixXpandGray();
  // Geometry.
  void MatrixPixelate();
  void MatrixZoom();
  void MatrixVertMirror();
  void MatrixHorzMirror();
  void MatrixRotate();
  void MatrixTranslate();
  void MatrixShear();
  void CutOutRectangle();
  void ShowRectangle();
  // Whole-image dithers and the power spectrum.
  void MatrixDithDiff();
  void MatrixDith16();
  void MatrixFFT();
  void MatrixHistLocal();
  // Draws the histogram of the processing window over the picture.
  void MatrixHistogram();
  void ShowHistory();
  // "Grab Video": the frame grabber's live picture full screen until a click
  // (on it, or into this window), then one frame captured into the image.
  // The image must be 8-bit, 256 pixels wide and at least 256 rows high.
  void CMGrabVideo();
  // One live frame (the event loop calls it); once the user has clicked, the
  // capture. False when the grab is over.
  bool GrabStep();
  bool Grabbing() const { return !grabBlock_.empty(); }
  bool CanClose() override;

  // What the parameter dialogs last took.
  const TCommandChoices& Choices() const { return choices_; }

  // The progress dialog of a long command. BeginProgress shows the title, the
  // total and the label of the current number; StepProgress shows the row or
  // column at work, lets waiting events through and answers false once the
  // dialog was cancelled; EndProgress closes it.
  void BeginProgress(const TProgressTitle& title);
  bool StepProgress(std::int32_t current);
  void EndProgress();
  // The progress dialog while a long command runs; nullptr otherwise.
  TStatus* ProgressDialog() const { return progress_; }
  // The progress dialog the next long command shows (a test's own).
  void SetProgressDialog(TStatus* dialog) { progress_ = dialog; }

 protected:
  // Step 1 of every command: answers whether this image can be processed.
  // Images of more than 8 bits per pixel are refused with a message, and so
  // is the 16-level dither's picture; a window that holds no pixels quietly.
  bool Accepts();
  // The byte prompt: one number 0..255; nothing when it is cancelled.
  std::optional<std::uint8_t> AskByte(const std::string& caption, const std::string& prompt);
  // Steps 3 to 7: hourglass, the work, arrow; the display is rebuilt when the
  // work answered true; the history name is logged either way.
  void Apply(const std::string& historyName, const std::function<bool()>& work);
  // Steps 3 to 7 of a long command: the hourglass and the progress dialog
  // while the work runs. The work calls its step function with the number of
  // each row or column it starts; once the dialog is cancelled the step
  // answers false and the work stops. When the work is done the display is
  // rebuilt and the history name logged; when it stopped, the picture and
  // the processing window go back to what they were, its message (if any)
  // is shown and nothing is logged.
  void ApplyWithProgress(const std::string& historyName, const TProgressTitle& progress,
                         const std::function<TWorkEnd(const kernels::RowProgress&)>& work);
  // Shows a message box captioned "Error" with the exclamation icon.
  void ErrorMessage(const std::string& text);
  // Says that a new matrix could not be had ("Too big ?").
  void TooBig();
  // Takes the matrix a geometry kernel made as the image when it answered
  // Done; when memory ran out, the old image stays and the user is told.
  bool AdoptResult(kernels::GeometryResult result, LargeByteMatrix& made);
  // The picture's pixels, for the commands' kernels.
  LargeByteMatrix& Pixels() { return EditPicture().Pixels; }
  // Replaces every pixel of the processing window by its table entry; false
  // (nothing changed) when the matrix cannot be locked.
  bool LookupTable(const LUTType& table);
  // The display palette's entries that stand for colours of the image: as
  // many as the colour table of what is shown has (256 for a 24-bit image,
  // drawn meanwhile through a grey ramp).
  std::span<PALETTEENTRY> DisplayEntries();

 private:
  // Whether the image can take a frame where the grab puts it.
  bool HoldsFrame() const;
  // Leaves the full-screen display and forgets the live frames.
  void EndLiveVideo();

  TCommandChoices choices_;
  TStatus* progress_ = nullptr;
  // While the live video runs: its tick, and the copy of the image's pixels
  // the live frames go to (the image itself changes only with the capture).
  std::unique_ptr<TTimer> grabTimer_;
  std::vector<std::uint8_t> grabBlock_;
};

// The byte prompt: OK closes it only when its text is an integer 0..255.
class TByteDlg : public TCenteredInputDialog {
 public:
  using TCenteredInputDialog::TCenteredInputDialog;
  bool CanClose() override;
};

// "Expand Gray Levels": shows the levels and takes what is typed.
class TXpandDlg : public TDialog {
 public:
  TXpandDlg(TWindowsObject* parent, const std::string& resourceName, TCommandChoices& choices);
  void SetupWindow() override;
  void Ok() override;

 private:
  TCommandChoices& choices_;
};

// "Zoom": shows the factors and the interpolation and takes what is typed.
class TZoomDlg : public TDialog {
 public:
  TZoomDlg(TWindowsObject* parent, const std::string& resourceName, TCommandChoices& choices);
  void SetupWindow() override;
  void Ok() override;

 private:
  TCommandChoices& choices_;
};

// A dialog of radio buttons, none checked when it opens. OK stores the number
// (1, 2, ...) of the first checked button in the order given; with none
// checked the field keeps its value. Esc closes without storing.
class TRadioChoiceDlg : public TDialog {
 public:
  TRadioChoiceDlg(TWindowsObject* parent, const std::string& resourceName, std::int16_t& field,
                  std::vector<int> buttons);
  void Ok() override;

 private:
  std::int16_t& field_;
  std::vector<int> buttons_;
};

// "Process History": the whole history in an edit box; nothing is stored back.
class THistoryDlg : public TDialog {
 public:
  THistoryDlg(TWindowsObject* parent, const std::string& resourceName, const std::string& history);
  void SetupWindow() override;

 private:
  std::string history_;
};
