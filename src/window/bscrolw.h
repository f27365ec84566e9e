#pragma once
// The image window: one MDI child that owns one picture for its whole life,
// with the processing window, the view of the picture (the displayed bitmap
// and the palette handle it is drawn through), the mouse tools and the
// statistics and plots of the processing window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matrix/bigmatri.h"
#include "matrix/picture.h"
#include "matrix/undo_steps.h"
#include "platform/application.h"
#include "platform/dib.h"
#include "platform/centred_dialog.h"
#include "platform/runtime.h"
#include "kernels/plot_geometry.h"
#include "kernels/statistics.h"
#include "resources/dialog_ids.h"
#include "window/optwin.h"

class ShowStatWindow;
class TTimer;

// Asks for a window that starts as a blank image of the given size, whatever
// its name: the new windows of the operations on several windows.
struct TBlankImage {};
inline constexpr TBlankImage BlankImage{};

// How a long open shows its progress and hears a cancel. The layer that owns
// the progress dialog makes one and hands it to the window it makes; the
// window's constructor reports each row of the picture it reads.
class TOpenProgress {
 public:
  virtual ~TOpenProgress() = default;
  // Before row `row` of a picture of `rows` rows and `bytes` bytes is read;
  // false asks the reading to stop.
  virtual bool Row(std::int32_t row, std::int32_t rows, std::uint64_t bytes) = 0;
};

// A plot drawn over the picture: its world range, the frame its axes took
// in the window, and its points (point k at index k - 1).
struct TPlot {
  kernels::WorldRange World{};
  kernels::PlotFrame Frame{};
  kernels::PlotArray Points{};
};

class TBitScrollWindow : public TWindow {
 public:
  // Makes the window's image: a new blank image after asking its size when
  // the name is "NEW", else the named file, else a blank image of Cols x Rows.
  // Reading the file reports to `progress` (if any); when that asks to stop,
  // or the new image's size is cancelled, the window is left without an
  // image and OpenCancelled() answers true: the caller makes no window of it.
  TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                   TOpenProgress* progress = nullptr);
  TBitScrollWindow(TWindowsObject* parent, const std::string& name, std::uint16_t cols, std::uint16_t rows,
                   TBlankImage);
  ~TBitScrollWindow() override;

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  std::string GetClassName() const override { return "Graventa"; }
  void SetupWindow() override;
  bool CanClose() override;
  void Paint(TDC& dc) override;

  // --- the picture ---
  const TPicture& Picture() const { return picture_; }
  // The picture becomes `picture`, whole, and is shown; the processing
  // window stays as it was. Outside a step (below) this is a step itself.
  void SetPicture(TPicture picture);
  // Lets `change` change the picture in place; when it answers true the
  // display is rebuilt. Answers what `change` answered. Outside a step
  // (below) this is a step itself.
  bool ChangePicture(const std::function<bool(TPicture&)>& change);
  // The size the picture is shown and processed with, and its bit count.
  std::uint16_t PixelWidth() const { return picture_.Width; }
  std::uint16_t PixelHeight() const { return picture_.Height; }
  int BitCount() const { return static_cast<int>(picture_.BitCount()); }
  // The width the picture is drawn with, in pixels: a joined 24-bit
  // picture's extent counts the bytes of its rows, its header the pixels.
  std::uint16_t ShownWidth() const {
    return BitCount() == 24 ? static_cast<std::uint16_t>(picture_.Info.bmiHeader.biWidth) : picture_.Width;
  }
  // Whether there are pixels at all (a new image of no rows has none).
  bool HasPixels() const { return picture_.HasPixels(); }

  // The processing window, and setting it.
  TPixelRect ProcessingRect() const { return processingRect_; }
  void SetProcessingRect(const TPixelRect& rect) { processingRect_ = rect; }

  // The name the window was opened with, and its caption: the name without
  // its folders in lower case, then width X height X bit count.
  const std::string& FileName() const { return fileName_; }
  const std::string& CaptionText() const { return caption_; }
  // Rebuilds the caption from the name, the size and the bit count.
  void UpdateCaption();
  // The open in the constructor was stopped through its progress.
  bool OpenCancelled() const { return openCancelled_; }

  // --- the history, and changes as steps that can be undone ---
  // One line per command that changed the image, oldest first.
  const std::string& History() const { return history_; }
  // Runs `change`, which may alter what `scope` covers of the picture, as
  // one step: what the scope covers is kept first, and when the picture,
  // the processing window or the history changed, the step becomes the
  // newest undo step. A step run inside another is part of that one.
  void RunAsOneStep(TChangeScope scope, const std::function<void()>& change);
  // Inside a step: the picture, the processing window and the history go
  // back to what they were when it began, and the step leaves no trace (a
  // cancelled command). False when there was nothing kept to go back to.
  bool PutBack();
  bool CanUndo() const { return steps_.CanUndo(); }
  bool CanRedo() const { return steps_.CanRedo(); }
  // Takes back the newest step, with its history line; Redo makes it again.
  void Undo();
  void Redo();
  // Whether the picture differs from the one opened, made or last saved.
  bool Modified() const { return steps_.State() != savedState_; }
  // The steps kept; the memory they hold.
  const TUndoSteps& UndoSteps() const { return steps_; }
  // The memory the undo steps of all image windows may hold together: the
  // "Memory" entry (MiB) of the settings file's "[Undo]" section, else a
  // quarter of the machine's memory.
  static TUndoBudget& UndoBudget();

  // --- the recipe: what was done to the picture, as steps that redo it ---
  // Every step that changes the picture keeps the menu command at work (see
  // TApplication::RunRecorded) with the processing window it ran on; Undo
  // and Redo take steps out and put them back, as they do the changes.
  // The recipe as a graventa-batch script: a comment naming the image it was
  // recorded on, then a `select` where the processing window changed and a
  // `run` for each command. A window picked from the list of windows is
  // "@active" when it is this one, else its caption as listed.
  std::string RecipeScript() const;
  // "Save recipe...": writes the recipe to the file the user chooses.
  void CMSaveRecipe();

  // --- the view ---
  // The displayed bitmap and the palette handle it is drawn through.
  const HBITMAP& ShownBitmap() const { return shown_; }
  const HPALETTE& PaletteHandle() const { return paletteHandle_; }
  // Makes the displayed bitmap from the picture; false when it cannot be made.
  bool BmpCreate();
  // Fits the scroll range to the picture, keeping the view's position where
  // the range allows, and repaints.
  void AdjustScroller();
  // What every change of the picture ends with: BmpCreate, then
  // AdjustScroller.
  void ShowPicture();
  void Refresh();
  void WMSize(TMessage& msg);
  void DispPalette();
  // Makes the palette handle from the picture's display palette and
  // repaints through it; without the handle the picture is drawn in its
  // colour table's colours.
  void RealizeDisplayPalette();
  void DropPaletteHandle();

  // --- the view's zoom: display only, the picture never changes ---
  // Each picture pixel shows as 2^ZoomStep() screen pixels a side; a
  // negative step shows one pixel for every 2^-step a side.
  static constexpr int kMinZoomStep = -4, kMaxZoomStep = 4;
  int ZoomStep() const { return zoomStep_; }
  // Zooms to `step` (limited to the steps above), keeping the picture point
  // at client position `anchor` where it is on the screen.
  void SetZoomStep(int step, TPoint anchor);
  // One step in or out, or back to one pixel a pixel, about the view's centre.
  void ZoomIn();
  void ZoomOut();
  void ZoomActualSize();
  // Ctrl+wheel: a step per notch, about the pointer.
  void WMMouseWheel(TMessage& msg);
  // A client position in picture pixels, and a picture position in client
  // pixels, through the scroll position and the zoom.
  TPoint PicturePointAt(int clientX, int clientY) const;
  TPoint ClientPointOf(int pictureX, int pictureY) const;

  // --- loading and saving ---
  void CMFileSave();
  // Prints the image as one page at the print scale the user chooses.
  void CMFilePrint();
  // Writes the picture in the format the name's extension chooses; false
  // (and a message) when it could not be written.
  bool SaveAs(const std::string& path);

  // Shows the image alone on the whole screen until a key or a click.
  void FullScreen();
  // Blinks this window between its own picture and the destination's pixels
  // (read with this window's header), from the event loop, until a click
  // into this window ends it; the last frame shown is the destination's.
  // False (and a message) when the destination holds fewer bytes than this
  // window's picture needs.
  bool StartAnimation(TBitScrollWindow& destination);
  // One frame of the animation (the event loop calls it).
  void AnimationStep();
  bool Animating() const;

  // --- the mouse tools ---
  void WMLButtonDblClk(TMessage& msg);
  void WMLButtonDown(TMessage& msg);
  void WMMouseMove(TMessage& msg);
  void WMLButtonUp(TMessage& msg);
  void WMRButtonDown(TMessage& msg);
  void WMRButtonUp(TMessage& msg);
  TMouseTool Tool() const { return tool_; }
  void SetTool(TMouseTool tool) { tool_ = tool; }
  // The text of the pixel read-out last shown: "column,row value".
  const std::string& Readout() const { return readout_; }
  // Whether the mouse holds anything: a drag armed or running, the read-out,
  // or the drawing context they use.
  bool MouseBusy() const { return capturing_ || dragging_ || showingPixel_ || dragDC_ != nullptr; }
  // Whether the live video or the animation runs; a click ends either.
  bool MonitorOn() const { return monitorOn_; }
  // Opens another options window (mouse tool, print scale) over this one.
  void Options();
  // 1 none, 2 screen, 3 maximize.
  int PrintScale() const { return printScale_; }
  void SetPrintScale(int scale) { printScale_ = scale; }

  // --- statistics and plots of the processing window ---
  void CalcHist();
  void ShowStat();
  const kernels::Histogram& Histogram() const { return histogram_; }
  const kernels::Statistics& Statistics() const { return statistics_; }
  const TPlot& Plot() const { return plot_; }
  // The world range the next plot's axes are drawn for.
  void SetPlotWorld(const kernels::WorldRange& world) { plot_.World = world; }
  // The statistics windows opened by ShowStat, closed or not.
  const std::vector<std::unique_ptr<ShowStatWindow>>& StatisticsWindows() const { return statWindows_; }
  // World to window coordinates of the plot set up by DrawAxis.
  virtual std::int16_t WindowX(Real x) const;
  virtual std::int16_t WindowY(Real y) const;
  // Draws the frame, axes, ticks, grid and labels of a plot over the client
  // area and sets the frame geometry and scales for the world range.
  virtual void DrawAxis(TDC& dc);
  // Draws vertices 1..255 of the points with cross markers, joined by lines
  // when lineFlag >= 0.
  virtual void DrawPolygon(TDC& dc, const kernels::PlotArray& points, int lineFlag);

 protected:
  // The picture for the commands that change it in place; they show the
  // result themselves.
  TPicture& EditPicture() { return picture_; }
  // Appends the history name and a line end to the history.
  void Log(const std::string& historyName);
  // Asks whether to save a changed picture before it goes: false when the
  // user cancels, or chose to save and the save did not happen.
  bool SaveChangesFirst();
  kernels::Histogram& EditHistogram() { return histogram_; }
  TPlot& EditPlot() { return plot_; }
  // Shows a message box captioned "Graventa" (file loading).
  void FileMessage(const std::string& text);
  // The processing window and the rubber band's corners cover the whole image.
  void ResetProcessingWindow();
  // Draws (or, drawn again in inversion mode, erases) the rubber band.
  void DrawRubberBand(TDC& dc);
  void SetMonitorOn(bool on) { monitorOn_ = on; }
  // Shows `bits` read with this picture's header instead of the picture,
  // until the next BmpCreate.
  void ShowBits(const std::uint8_t* bits);
  // Shows `source`'s pixels read with this picture's header (animation).
  void ShowFrameOf(const TPicture& source);

 private:
  // Reads the named file into the picture; false (and a message, unless the
  // file does not exist) when it cannot be.
  bool LoadFile(const std::string& name, TOpenProgress* progress);
  // What both constructors set before the image is made.
  void Prepare(std::uint16_t cols, std::uint16_t rows);
  // The name the window's image came from, and its long name from it.
  void SetFileName(const std::string& name);
  // A blank image of the requested size named `name`.
  void MakeBlank(const std::string& name);
  // The image was just made: fit the window to it.
  void AdoptImage();
  // The outer size of a window that shows the whole picture at the zoom.
  int FittingWidth() const;
  int FittingHeight() const;
  // A mouse message's position in picture pixels (scroll position added).
  TPoint PicturePoint(const TMessage& msg) const;
  // Draws the clipboard's picture into the image at `at`, then reads the
  // image back into the pixel matrix.
  void PasteClipboard(TPoint at);
  // The processing window from the drag.
  void SetWindowFromDrag();
  // Shows the read-out of the pixel at `at` in the client area's corner.
  void ShowReadout(TPoint at);

  // Marks the caption while the picture differs from the saved one.
  void ShowModified();

  TPicture picture_;
  TPixelRect processingRect_{};
  std::string history_;
  // The undo and redo steps, the state last saved, and the step running.
  struct TOpenStep {
    TKeptPart Part;
    TPixelRect Window;
    std::size_t HistoryLength = 0;
    bool PutBack = false;
  };
  TUndoSteps steps_{UndoBudget()};
  // A step of the recipe: the command that made it (nullptr: a change made
  // outside any menu command, which no step redoes), and the processing
  // window before it (and whether that covered the whole picture) and after.
  struct TRecipeStep {
    std::shared_ptr<const TCommandRecord> Command;
    TPixelRect Window, WindowAfter;
    bool WholeWindow = false;
  };
  std::vector<TRecipeStep> recipe_, undoneRecipe_;
  // What the recipe was recorded on: the file's whole path, or the size of
  // a new image.
  std::string recipeOrigin_;
  std::uint64_t savedState_ = 0;
  TOpenStep* openStep_ = nullptr;
  std::string fileName_;
  std::string caption_;
  bool openCancelled_ = false;
  // The size a new image is made with (asked by the new-image dialog).
  std::uint16_t requestedCols_ = 0, requestedRows_ = 0;

  // The view's zoom step, and the part of a wheel notch not yet used.
  int zoomStep_ = 0;
  int wheelTurn_ = 0;
  // Picture pixels to view pixels and back (view pixels count from the
  // picture's top left at the zoom, whatever the scroll position).
  long ToView(long picture) const { return zoomStep_ >= 0 ? picture << zoomStep_ : picture >> -zoomStep_; }
  long ToPicture(long view) const { return zoomStep_ >= 0 ? view >> zoomStep_ : view << -zoomStep_; }
  // The title: the caption, and the zoom when it is not one to one.
  std::string ShownTitle() const;
  // The middle of the client area, what the zoom keys zoom about.
  TPoint ViewCentre() const;

  // The view: the displayed bitmap, the palette handle, the icon.
  HBITMAP shown_;
  HPALETTE paletteHandle_;
  HBITMAP iconBits_;
  bool iconValid_ = false;

  // The mouse: the tool, the drag in progress and the read-out.
  TMouseTool tool_ = TMouseTool::Windowing;
  int printScale_ = 1;
  bool capturing_ = false, dragging_ = false, showingPixel_ = false;
  TPoint dragStart_, dragEnd_;
  // The context a drag or the pixel read-out draws with while it lasts.
  std::unique_ptr<TDC> dragDC_;
  std::string readout_;
  bool monitorOn_ = false;

  kernels::Histogram histogram_{};
  kernels::Statistics statistics_{0, 0, 0, 0};
  TPlot plot_;
  std::vector<std::unique_ptr<ShowStatWindow>> statWindows_;

  // The animation's tick and its other window.
  std::unique_ptr<TTimer> animationTimer_;
  TBitScrollWindow* animationPartner_ = nullptr;
  bool animationShowsPartner_ = false;
};

// The dialog that asks for the size of a new image.
class TNewDIBDlg : public TCenteredDialog {
 public:
  // Shows and takes the number of columns and rows.
  TNewDIBDlg(TWindowsObject* parent, const std::string& resource, std::uint16_t& cols, std::uint16_t& rows);
  void SetupWindow() override;
  void Ok() override;

 private:
  std::uint16_t& cols_;
  std::uint16_t& rows_;
};

// "Print scale": none, screen or maximize; no button is checked when it
// opens, and OK gives the first checked one to the window.
class TPrintDlg : public TDialog {
 public:
  TPrintDlg(TBitScrollWindow* parent, const std::string& resource);
  void Ok() override;

 private:
  TBitScrollWindow* window_;
};

// How many printer pixels one image pixel covers at print scale 1 (none), 2
// (screen: the printer's dots per inch over the screen's) or 3 (maximize: as
// wide as the printable area). A whole factor, as long as that is at least
// 1; a picture that would come out smaller than one printer pixel per pixel
// gets the exact fraction instead, so that it is still printed whole.
double PrintScaleFactor(int printScale, int printerDpi, int screenDpi, int printableWidth, int pixelWidth);

// The small window that shows the figures of ShowStat.
class ShowStatWindow : public TDialog {
 public:
  explicit ShowStatWindow(TBitScrollWindow* parent);

  static const TResponseTable& Responses();
  const TResponseTable& GetResponseTable() const override { return Responses(); }

  void SetupWindow() override;
  void OK();

 private:
  TBitScrollWindow* window_;
};
