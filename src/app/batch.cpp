/*
 * Runs the image program without a person at it, from steps written in a script or given as
 * arguments. The parse functions turn text into TBatchStep records and check verbs and word counts
 * against kVerbs, so the step methods can index their words unchecked. TBatchRun owns the
 * application and sends real menu commands and mouse messages to it; TBatchUser answers the
 * dialogs these raise from the step's words. A step reports failure as a string and success as
 * nothing, and RunBatch stops at the first failure.
 */
#include "app/batch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "app/menu_greying.h"
#include "resources/commands.h"
#include "app/graventa.h"
#include "platform/controls.h"
#include "platform/fullscreen.h"
#include "platform/profile.h"
#include "process/bmprocess.h"

// Declared ahead because TVerb holds pointers to its member functions, while the table with their
// values can only follow the complete class.
class TBatchRun;

namespace {

// A step of the driver: its verb, the fewest and most words it takes (-1:
// any number) and what runs it.
struct TVerb {
  const char* Name;
  // Both bounds are inclusive and count the words after the verb. Handlers rely on them: one with
  // Fewest 4 reads words[0] to words[3] without looking at the size.
  int Fewest, Most;
  std::optional<std::string> (TBatchRun::*Run)(const std::vector<std::string>& words);
};
// Answers null for an unknown name. The comparison is exact, so "Open" is not "open".
const TVerb* FindVerb(const std::string& name);

bool CheckArity(const TBatchStep& step, std::string& problem, const std::string& where) {
  const TVerb& verb = *FindVerb(step.Verb);
  const int n = static_cast<int>(step.Words.size());
  if (n >= verb.Fewest && (verb.Most < 0 || n <= verb.Most)) return true;
  problem = where + ": '" + step.Verb + "' takes " +
            (verb.Fewest == verb.Most ? std::to_string(verb.Fewest) : "at least " + std::to_string(verb.Fewest)) +
            " word(s), got " + std::to_string(n);
  return false;
}

// Splits a line into words; double quotes group, "" inside quotes is a quote.
std::optional<std::vector<std::string>> SplitWords(const std::string& line) {
  // A quote only groups at the start of a word: ab"c d" gives the two words ab"c and d", while "a
  // ""b"" c" gives the one word a "b" c. An empty pair of quotes still yields a word, which is how
  // a step passes an empty answer. A carriage return counts as space, so scripts with CRLF line
  // ends split the same way.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) { ++i; continue; }
    std::string word;
    if (line[i] == '"') {
      bool closed = false;
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"') {
          // Must be tested before the closing case, or the first of two quotes would end the word.
          // The extra ++i skips the second quote; the loop's own ++i then moves past it.
          if (i + 1 < line.size() && line[i + 1] == '"') { word += '"'; ++i; continue; }
          ++i;
          closed = true;
          break;
        }
        word += line[i];
      }
      // Reached with the line used up inside quotes. The caller adds the line number to its
      // message.
      if (!closed) return std::nullopt;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

// Brings menu, button and list texts to one form for comparing: lower case, with the single & that
// marks a shortcut letter dropped and && kept as one &. "Save &As" becomes "save as" and "A && B"
// becomes "a & b".
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') { out += '&'; ++i; }
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return out;
}

// Answers every dialog of one step from that step's words, in order.
class TBatchUser : public TScriptedUser {
 public:
  // Replaces whatever the previous command left, including its refusal, so an unused answer cannot
  // slip into a later dialog. The answers are shared by successive dialogs of one command: each
  // takes up where the last one stopped.
  void Feed(std::vector<std::string> answers) {
    answers_ = std::move(answers);
    next_ = 0;
    refused_.clear();
  }
  bool AnswersLeft() const { return next_ < answers_.size(); }
  const std::string& Refused() const { return refused_; }

  // Answers are used in a fixed order whatever the template's layout: list boxes first, in
  // template order, then edit fields by rising Id, then buttons by their text. With two edits and
  // a radio button, the words 10 20 Circle fill the edits and then choose Circle. Answers left
  // over stay for the next dialog, or make Command report them.
  void AnswerDialog(TDialog& dialog) override {
    // A cancel on request is not a refusal, so refused_ stays empty and the step can still
    // succeed.
    if (AnswersLeft() && Plain(answers_[next_]) == "cancel") {
      ++next_;
      dialog.PressButton(IDCANCEL);
      return;
    }
    std::vector<const TControlTemplate*> edits, buttons;
    for (const TControlTemplate& c : dialog.Template().Controls) {
      if (c.Kind == ControlKind::Edit || c.Kind == ControlKind::MultiLineEdit) edits.push_back(&c);
      if (c.Kind == ControlKind::RadioButton || c.Kind == ControlKind::CheckBox) buttons.push_back(&c);
      // The list is answered during this pass, before the collected edits and buttons. next_ has
      // moved on by the time the message is built, hence the next_ - 1 there.
      if (c.Kind == ControlKind::ListBox && AnswersLeft() && !SelectByText(dialog, c.Id, answers_[next_++])) {
        refused_ = "the dialog \"" + dialog.Caption() + "\" lists no \"" + answers_[next_ - 1] + "\"";
        dialog.PressButton(IDCANCEL);
        return;
      }
    }
    // Sorting by Id makes the order of the answers depend on the control numbers and not on where
    // the template lists them.
    std::sort(edits.begin(), edits.end(), [](auto* a, auto* b) { return a->Id < b->Id; });
    // Edits take answers by position without looking at them, so a button can only be named once
    // every edit has one. When the answers run out, the remaining edits keep the text they had.
    for (const TControlTemplate* edit : edits)
      if (AnswersLeft()) dialog.SetItemText(edit->Id, answers_[next_++]);
    // Radio buttons and check boxes are chosen by their texts; "-TEXT"
    // clears a check box.
    for (bool matched = true; matched && AnswersLeft();) {
      // Each pass tries the current answer on all buttons and goes on only after a match, so the
      // loop ends at the first answer that names none of them. That answer is left unused.
      matched = false;
      for (const TControlTemplate* b : buttons) {
        const std::string& answer = answers_[next_];
        // The length test keeps a lone "-" from being read as an empty label. Only check boxes can
        // be cleared; a radio button is left by choosing another.
        const bool clear = b->Kind == ControlKind::CheckBox && answer.size() > 1 && answer[0] == '-' &&
                           Plain(b->Text) == Plain(answer.substr(1));
        if (clear || Plain(b->Text) == Plain(answer)) {
          dialog.CheckButton(b->Id, !clear);
          ++next_;
          matched = true;
          break;
        }
      }
    }
    dialog.PressButton(IDOK);
    // A dialog still open after OK has not accepted its input. An earlier refusal is kept, since
    // the first one is nearest to the cause.
    if (dialog.IsOpen() && refused_.empty()) refused_ = "the dialog \"" + dialog.Caption() + "\" refused its answer";
  }

  // With no answer left the file dialog is cancelled, so a command that asks for more files than
  // the step names cannot hang. A file called just "cancel" cannot be given by that name; a path
  // such as ./cancel can.
  std::optional<std::string> AnswerFileDialog(const TFileDialogRequest&) override {
    if (!AnswersLeft() || Plain(answers_[next_]) == "cancel") {
      if (AnswersLeft()) ++next_;
      return std::nullopt;
    }
    return answers_[next_++];
  }

 private:
  // A list entry's text without the " #N" that tells equal captions apart.
  static std::string WithoutNumber(std::string text) {
    // The suffix goes only if digits alone follow the last " #": "A.BMP #2" becomes "A.BMP", while
    // "Shot #2b" stays whole. Trailing blanks go too, so that "A.BMP #2" and "A.BMP#2" as answers
    // compare alike.
    const size_t hash = text.rfind(" #");
    if (hash != std::string::npos && hash + 2 < text.size() &&
        text.find_first_not_of("0123456789", hash + 2) == std::string::npos)
      text.erase(hash);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Selects the list entry whose text is `answer` (compared as menu texts
  // are); "TEXT#2" picks the second of several equal entries.
  static bool SelectByText(TDialog& dialog, int id, const std::string& answer) {
    // "@active" picks the active window from the list of windows, whatever
    // its caption: how a recipe names the window it runs on.
    if (answer == "@active" && dynamic_cast<TChildDlg*>(&dialog)) {
      const auto& frame = static_cast<const TMDIFileWindow&>(*Application->MainWindow);
      dialog.SelectListItem(id, frame.ActiveLine);
      return frame.ActiveLine >= 0;
    }
    std::string text = answer;
    int wanted = 1;
    if (const size_t hash = answer.rfind('#'); hash != std::string::npos && hash + 1 < answer.size()) {
      // The number counts among equal entries from 1 and is not the list index. Without a valid
      // number after the last '#', the whole answer is the text and the first match is taken.
      if (auto n = ParseInteger(answer.substr(hash + 1)); n && *n >= 1) {
        text = answer.substr(0, hash);
        wanted = *n;
      }
    }
    const std::vector<std::string> items = dialog.ListItems(id);
    int seen = 0;
    // seen rises only on a text match, because && stops before ++seen otherwise. For "A#2" in the
    // list A, B, A it is 1 at index 0, is not touched at index 1, and reaches 2 at index 2, which
    // is selected.
    for (size_t i = 0; i < items.size(); ++i)
      if (Plain(WithoutNumber(items[i])) == Plain(WithoutNumber(text)) && ++seen == wanted) {
        dialog.SelectListItem(id, static_cast<int>(i));
        return true;
      }
    return false;
  }

  std::vector<std::string> answers_;
  size_t next_ = 0;
  std::string refused_;
};

// A 64-bit FNV-1a hash of the pixel matrix, as 16 hex digits.
std::string Checksum(const LargeByteMatrix& m) {
  // The starting value is also the result when the matrix cannot be locked or has no bytes, so
  // such a matrix prints cbf29ce484222325.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  MatrixLock lock(m);
  if (lock) {
    const std::uint8_t* p = m.ArrayAddr;
    const std::uint64_t n = m.ByteSize();
    // The exclusive or comes before the multiplication; the other order would be FNV-1 and give
    // different sums. The product wraps at 64 bits, which unsigned arithmetic defines. Saved
    // checksums depend on both.
    for (std::uint64_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 0x100000001b3ULL;
  }
  std::ostringstream s;
  // The zero fill keeps the sum at 16 digits even when its leading digits are zero, so sums can be
  // compared as text.
  s << std::hex << std::setw(16) << std::setfill('0') << hash;
  return s.str();
}

// The names the options window gives the mouse tool and the print scale.
std::string ToolName(TMouseTool tool) {
  switch (tool) {
    case TMouseTool::Zoom: return "Zoom";
    case TMouseTool::Cutting: return "Cutting";
    case TMouseTool::Pasting: return "Pasting";
    case TMouseTool::Windowing: return "Windowing";
    case TMouseTool::None: break;
  }
  return "none";
}
std::string PrintScaleName(int scale) {
  return scale == 1 ? "None" : scale == 2 ? "Screen" : scale == 3 ? "Maximize" : std::to_string(scale);
}

}  // namespace

// Holds one running application for a whole series of steps: windows, undo history, options and
// the chosen camera carry over from one step to the next.
class TBatchRun {
 public:
  // The scripted user and both handlers are in place before Start, so a message box raised while
  // starting already reaches err_ instead of waiting for a person.
  TBatchRun(std::ostream& out, std::ostream& err) : out_(out), err_(err), app_("MDIFileApp") {
    app_.SetScriptedUser(&user_);
    app_.AsksToSaveChanges = false;
    app_.OnMessageBox = [this](const TMessageBoxRecord& box) {
      err_ << box.Caption << ": " << box.Text << "\n";
      // Any message box counts as a problem, whatever it says. Run sets the count back to 0 before
      // a step, and Command and Mouse fail the step when it is above 0.
      ++messages_;
    };
    // A camera that fails is no failed step: the grab goes on with the test picture.
    app_.OnVideoFallBack = [this](const std::string& text) { err_ << text << "\n"; };
    app_.Start();
  }
  // The camera override is not held in this object, so without this it would outlast the run and
  // reach the next one in the same process.
  ~TBatchRun() { OverrideProfileString(kVideoSection, kCameraEntry, std::nullopt); }
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

  // Closes the images but keeps the application, so another script can follow in the same session.
  // The closed windows are deleted here because no step does it in between.
  void CloseAll() {
    Frame().DestroyChildren();
    app_.DeleteClosedWindows();
  }

  // Runs one step; answers the reason it could not, or nothing.
  std::optional<std::string> Run(const TBatchStep& step) {
    // The step's verb must be one FindVerb knows and its words must have passed CheckArity, as the
    // parsers see to; nothing is checked again here.
    messages_ = 0;
    user_.Feed({});
    auto problem = (this->*FindVerb(step.Verb)->Run)(step.Words);
    // No run loop comes to delete what the step closed: do it now, so a long
    // script takes no more memory than a short one.
    app_.DeleteClosedWindows();
    return problem;
  }

  // The steps, one per verb.
  std::optional<std::string> Open(const std::vector<std::string>& words) {
    std::error_code ec;
    // Checked here so that a wrong path gets a clear reason. The error_code form makes an
    // unreadable path count as no file instead of throwing.
    if (!std::filesystem::is_regular_file(words[0], ec)) return "no such file: " + words[0];
    return Command(CM_MDIFILEOPEN, {words[0]}, false);
  }
  std::optional<std::string> New(const std::vector<std::string>& words) {
    return Command(CM_MDIFILENEW, {words[0], words[1]}, false);
  }
  std::optional<std::string> Save(const std::vector<std::string>& words) {
    return Command(CM_FILESAVE, {words[0]}, true);
  }
  std::optional<std::string> Undo(const std::vector<std::string>&) {
    TBMProcess* w = Active();
    // Tested before Command, which would only say that the menu item is greyed. Without a window
    // the test is passed over and Command reports that no image is open.
    if (w && !w->CanUndo()) return std::string("there is nothing to undo");
    return Command(CM_EDITUNDO, {}, true, "&Undo");
  }
  std::optional<std::string> Redo(const std::vector<std::string>&) {
    TBMProcess* w = Active();
    if (w && !w->CanRedo()) return std::string("there is nothing to redo");
    return Command(CM_EDITREDO, {}, true, "&Redo");
  }
  std::optional<std::string> Drag(const std::vector<std::string>& words) { return Mouse("drag", words); }
  std::optional<std::string> Click(const std::vector<std::string>& words) { return Mouse("click", words); }
  std::optional<std::string> Readout(const std::vector<std::string>& words) { return Mouse("readout", words); }
  std::optional<std::string> Tool(const std::vector<std::string>& words) { return ChooseOption("Mouse", words[0]); }
  std::optional<std::string> PrintScale(const std::vector<std::string>& words) {
    return ChooseOption("Print scale", words[0]);
  }

  TMDIFileWindow& Frame() { return static_cast<TMDIFileWindow&>(*app_.MainWindow); }
  // Null when no child window is active and also when the active one is not a TBMProcess, so the
  // callers test it before use.
  TBMProcess* Active() { return dynamic_cast<TBMProcess*>(Frame().ActiveChild()); }

  // Sends the command of a menu item (named by `text` in what a step reports).
  std::optional<std::string> Command(unsigned id, std::vector<std::string> answers, bool needsWindow,
                                     const std::string& text = {}) {
    // The tests go from the precondition to the result: window, menu state, then the command, and
    // after it the refusal, the message boxes and the unused answers. The refusal comes first of
    // those three because it names the dialog, and a refused dialog often leaves answers over as
    // well.
    if (needsWindow && !Active()) return std::string("no image window is open");
    if (!Frame().IsMenuItemEnabled(id)) return std::string("that menu item is greyed");
    user_.Feed(std::move(answers));
    // A command no window takes is no success: a script must not mistake it for one done.
    if (!app_.SendCommand(id)) return "nothing handles \"" + text + "\"";
    if (!user_.Refused().empty()) return user_.Refused();
    if (messages_ > 0) return std::string("the command reported a problem");
    if (user_.AnswersLeft()) return std::string("not every answer was used");
    return std::nullopt;
  }

  std::optional<std::string> RunMenu(const std::vector<std::string>& words) {
    const unsigned id = Frame().FindMenuCommand(words[0]);
    if (id == 0) return "no menu item \"" + words[0] + "\"";
    // This item opens a modeless window, which does not go through AnswerDialog, so its words
    // would otherwise be left unused.
    if (id == CM_PALADJUST) return AdjustColours(words);
    auto problem = Command(id, std::vector<std::string>(words.begin() + 1, words.end()), false, words[0]);
    if (!problem) problem = FinishLiveVideo();
    return problem;
  }

  // "Grab Video" leaves the live video running: let it show a few frames,
  // then click on it, as a person would, to take the frame.
  std::optional<std::string> FinishLiveVideo() {
    TBMProcess* w = Active();
    if (!w || !w->Grabbing()) return std::nullopt;
    // At most three frames are shown, fewer if GrabStep answers false before that. The click then
    // asks for the picture, and the second loop has no limit of its own: it runs until GrabStep
    // answers false.
    for (int frame = 0; frame < 3 && w->GrabStep(); ++frame) {
    }
    DisplayDibClick();
    while (w->GrabStep()) {
    }
    if (messages_ > 0) return std::string("the command reported a problem");
    return std::nullopt;
  }

  // Prints the active window into a PDF file at `words[0]`, answering the
  // print scale dialog with `words[1]` when given; the settings file is not
  // read or changed.
  std::optional<std::string> Print(const std::vector<std::string>& words) {
    const std::string& path = words[0];
    // The device entry is a comma-separated list of name, driver and port, with the path as the
    // port. A comma in the path would split it.
    if (path.empty() || path.find(',') != std::string::npos)
      return std::string("the PDF path must be given and hold no comma");
    OverrideProfileString("windows", "device", "PDF,pdf," + path);
    auto problem = Command(CM_FILEPRINT, std::vector<std::string>(words.begin() + 1, words.end()), true, "&Print");
    // Taken back whether or not printing worked, so that later steps see the machine's own printer
    // setting again.
    OverrideProfileString("windows", "device", std::nullopt);
    return problem;
  }

  // The camera Grab Video takes from here on, as the settings entry would
  // name it (a device path, "none", or "" for the first found); the
  // settings file is not read for it or changed.
  std::optional<std::string> Camera(const std::vector<std::string>& words) {
    // Only stored here; a camera that does not exist is not noticed in this step. It holds for
    // later steps until another camera step or the end of the run.
    OverrideProfileString(kVideoSection, kCameraEntry, words[0]);
    return std::nullopt;
  }

  std::optional<std::string> Select(const std::vector<std::string>& words) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    std::int32_t v[4];
    for (int i = 0; i < 4; ++i) {
      auto parsed = ParseInteger(words[i]);
      if (!parsed || *parsed < 0) return "not a pixel position: " + words[i];
      v[i] = *parsed;
    }
    // Both corners belong to the rectangle, so in a picture 100 pixels wide the last column may be
    // 99 at most. Equal corners are allowed and select one pixel.
    if (v[0] > v[2] || v[1] > v[3] || v[2] >= w->PixelWidth() || v[3] >= w->PixelHeight())
      return std::string("the rectangle must lie inside the image, first corner before last");
    w->SetProcessingRect({v[0], v[1], v[2], v[3]});
    return std::nullopt;
  }

  // The mouse on the active window, at client positions: a drag is armed by a
  // double click where it starts; a click is a left press and release; the
  // read-out holds the right button down over the point and prints its text.
  std::optional<std::string> Mouse(const std::string& verb, const std::vector<std::string>& words) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    std::vector<int> at;
    for (const std::string& word : words) {
      auto parsed = ParseInteger(word);
      if (!parsed) return "not a client position: " + word;
      at.push_back(*parsed);
    }
    // The messages go straight to the window and not through Command, so the menu state plays no
    // part and the count is read at the end of this method.
    messages_ = 0;
    auto send = [w](unsigned message, int x, int y) {
      TMessage msg{message, 0, x, y};
      w->Dispatch(msg);
    };
    if (verb == "drag") {
      send(WM_LBUTTONDBLCLK, at[0], at[1]);
      send(WM_LBUTTONDOWN, at[0], at[1]);
      send(WM_MOUSEMOVE, at[2], at[3]);
      send(WM_LBUTTONUP, at[2], at[3]);
    } else if (verb == "click") {
      send(WM_LBUTTONDOWN, at[0], at[1]);
      send(WM_LBUTTONUP, at[0], at[1]);
    } else {
      send(WM_RBUTTONDOWN, at[0], at[1]);
      send(WM_MOUSEMOVE, at[0], at[1]);
      // Must be read between the press and the release, since the text belongs to the time the
      // right button is held.
      out_ << "readout: " << w->Readout() << "\n";
      send(WM_RBUTTONUP, at[0], at[1]);
    }
    if (messages_ > 0) return std::string("the mouse action reported a problem");
    return std::nullopt;
  }

  // Opens "&Options" for the active window, clicks the radio button with the
  // text `choice` inside the group box titled `group` and presses OK, as a
  // person would.
  std::optional<std::string> ChooseOption(const std::string& group, const std::string& choice) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    // A copy, not a reference: the new window is found as the one in the list now but not in this
    // earlier state, and a reference would change along with the list.
    const std::vector<TWindow*> before = w->Popups();
    if (auto problem = Command(CM_OPTIONS, {}, true, "&Options")) return problem;
    TWindow* options = nullptr;
    for (TWindow* p : w->Popups())
      if (std::find(before.begin(), before.end(), p) == before.end()) options = p;
    if (!options) return std::string("\"&Options\" opened no window");

    TRadioButton* button = nullptr;
    TButton* ok = nullptr;
    for (const auto& control : options->Controls()) {
      auto* radio = dynamic_cast<TRadioButton*>(control.get());
      // The group has to match as well as the text, because the same choice may stand in two
      // groups. A radio button without a group is passed over.
      if (radio && radio->Group() && Plain(radio->Group()->GetText()) == Plain(group) &&
          Plain(radio->GetText()) == Plain(choice))
        button = radio;
      if (auto* b = dynamic_cast<TButton*>(control.get()); b && Plain(b->GetText()) == "ok") ok = b;
    }
    std::optional<std::string> problem;
    if (!button) problem = "the options have no \"" + choice + "\" under \"" + group + "\"";
    else button->Click();
    // OK is pressed even if the choice was not found, so the window does not stay open for the
    // next step. The problem already noted is still returned.
    if (ok) ok->Click();
    const std::vector<TWindow*>& after = w->Popups();
    // options is only compared as a pointer here. A window that is still listed did not accept OK
    // and is closed by hand; an earlier problem keeps precedence.
    if (std::find(after.begin(), after.end(), options) != after.end()) {
      options->CloseWindow();
      if (!problem) problem = std::string("the options window did not close on OK");
    }
    return problem;
  }

  // "&Color adjust" opens a modeless window: its scroll bars (red, green,
  // blue) are dragged to the answers given, then "Set colors" is clicked;
  // "cancel" closes the window instead; with no answers it stays open.
  std::optional<std::string> AdjustColours(const std::vector<std::string>& words) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    const std::vector<TWindow*> before = w->Popups();
    if (auto problem = Command(CM_PALADJUST, {}, true, words[0])) return problem;
    TWindow* adjust = nullptr;
    for (TWindow* p : w->Popups())
      if (std::find(before.begin(), before.end(), p) == before.end()) adjust = p;
    if (!adjust) return "\"" + words[0] + "\" opened no window";
    const std::vector<std::string> answers(words.begin() + 1, words.end());
    if (answers.empty()) return std::nullopt;
    if (answers.size() == 1 && Plain(answers[0]) == "cancel") {
      adjust->CloseWindow();
      return std::nullopt;
    }
    std::vector<TScrollBar*> bars;
    TButton* set = nullptr;
    for (const auto& control : adjust->Controls()) {
      if (auto* bar = dynamic_cast<TScrollBar*>(control.get())) bars.push_back(bar);
      if (auto* b = dynamic_cast<TButton*>(control.get()); b && Plain(b->GetText()) == "set colors") set = b;
    }
    std::optional<std::string> problem;
    // Sets the problem that also stops the loop below, so bars[i] is never read past its end.
    // Fewer answers than bars are allowed and leave the other bars where they are.
    if (answers.size() > bars.size()) problem = "the window has " + std::to_string(bars.size()) + " scroll bars";
    for (size_t i = 0; i < answers.size() && !problem; ++i) {
      const auto value = ParseInteger(answers[i]);
      if (!value) problem = "not a scroll bar position: " + answers[i];
      else bars[i]->DragThumb(*value);
    }
    // After a bad value the bars before it have already moved, but the window is closed without
    // "Set colors" being clicked.
    if (!problem && set) set->Click();
    else adjust->CloseWindow();
    if (!problem && !set) problem = "the window has no \"Set colors\" button";
    return problem;
  }

  // The display palette (what the picture is shown through) and the colour
  // table (what is saved), an entry a line, from `first` to `last`:
  //   "  3: display 255   0   0  table 255   0   0"
  // "-" stands for a side that has no such entry.
  std::optional<std::string> Palette(const std::vector<std::string>& words) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    const TBitmapInfo& info = w->Picture().Info;
    const std::vector<PALETTEENTRY>& display = w->Picture().Display.palPalEntry;
    const int count = static_cast<int>(std::max(display.size(), info.bmiColors.size()));
    // With no words the whole table is printed. One word n sets both ends, so "palette 3" prints
    // entry 3 alone; two words set first and last. A last entry beyond the table is cut off by the
    // loop, and a first after the last prints no entries.
    int range[2] = {0, count - 1};
    for (size_t i = 0; i < words.size(); ++i) {
      const auto value = ParseInteger(words[i]);
      if (!value || *value < 0) return "not an entry number: " + words[i];
      range[i] = *value;
      if (words.size() == 1) range[1] = *value;
    }
    out_ << "display palette: " << display.size() << " entries" << (w->PaletteHandle() ? "" : " (no palette handle)")
         << "\n"
         << "colour table: " << info.bmiColors.size() << " entries\n";
    auto colour = [](bool there, int r, int g, int b) {
      if (!there) return std::string("  -   -   -");
      return FormatInt(r, 3) + " " + FormatInt(g, 3) + " " + FormatInt(b, 3);
    };
    for (int i = range[0]; i <= range[1] && i < count; ++i) {
      // The two tables can differ in length, so each side is tested on its own before it is read;
      // count is the longer of the two.
      const bool shown = i < static_cast<int>(display.size()), saved = i < static_cast<int>(info.bmiColors.size());
      const PALETTEENTRY e = shown ? display[i] : PALETTEENTRY{};
      const RGBQUAD q = saved ? info.bmiColors[i] : RGBQUAD{};
      out_ << FormatInt(i, 3) << ": display " << colour(shown, e.peRed, e.peGreen, e.peBlue) << "  table "
           << colour(saved, q.rgbRed, q.rgbGreen, q.rgbBlue) << "\n";
    }
    return std::nullopt;
  }

  std::optional<std::string> Info(const std::vector<std::string>&) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    w->UpdateCaption();
    const TPixelRect window = w->ProcessingRect();
    out_ << "caption: " << w->CaptionText() << "\n"
         << "size: " << w->PixelWidth() << " x " << w->PixelHeight() << "\n"
         << "bits: " << w->BitCount() << "\n"
         << "palette: " << w->Picture().PaletteSize() << "\n"
         << "window: " << window.FirstCol << " " << window.FirstRow << " " << window.LastCol << " "
         << window.LastRow << "\n"
         << "checksum: " << Checksum(w->Picture().Pixels) << "\n"
         << "tool: " << ToolName(w->Tool()) << "\n"
         << "print scale: " << PrintScaleName(w->PrintScale()) << "\n";
    return std::nullopt;
  }

  std::optional<std::string> History(const std::vector<std::string>&) {
    TBMProcess* w = Active();
    if (!w) return std::string("no image window is open");
    std::string text = w->History();
    // The history text may hold CRLF line ends; dropping the carriage returns leaves plain
    // newlines for the output.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    out_ << text;
    return std::nullopt;
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  // Declared before app_, so it is destroyed after it: the application holds a pointer to this
  // user for its whole life.
  TBatchUser user_;
  TMDIFileApp app_;
  int messages_ = 0;
};

namespace {

// A new step needs a line here and a method in TBatchRun. The bounds must cover every words[i] the
// method reads without a test, as they are its only guard.
const TVerb kVerbs[] = {
    {"open", 1, 1, &TBatchRun::Open},
    {"new", 2, 2, &TBatchRun::New},
    {"select", 4, 4, &TBatchRun::Select},
    {"run", 1, -1, &TBatchRun::RunMenu},
    {"save", 1, 1, &TBatchRun::Save},
    {"undo", 0, 0, &TBatchRun::Undo},
    {"redo", 0, 0, &TBatchRun::Redo},
    {"info", 0, 0, &TBatchRun::Info},
    {"history", 0, 0, &TBatchRun::History},
    {"drag", 4, 4, &TBatchRun::Drag},
    {"click", 2, 2, &TBatchRun::Click},
    {"readout", 2, 2, &TBatchRun::Readout},
    {"tool", 1, 1, &TBatchRun::Tool},
    {"printscale", 1, 1, &TBatchRun::PrintScale},
    {"palette", 0, 2, &TBatchRun::Palette},
    {"print", 1, 2, &TBatchRun::Print},
    {"camera", 1, 1, &TBatchRun::Camera},
};

const TVerb* FindVerb(const std::string& name) {
  for (const TVerb& verb : kVerbs)
    if (name == verb.Name) return &verb;
  return nullptr;
}

// Stops at the first step with a wrong word count, before anything has run, so a script with such
// a mistake in its last line changes nothing.
std::optional<std::vector<TBatchStep>> Checked(std::vector<TBatchStep> steps, std::string& problem,
                                              const std::string& unit) {
  for (const TBatchStep& step : steps)
    if (!CheckArity(step, problem, unit + " " + std::to_string(step.Line))) return std::nullopt;
  return steps;
}

}  // namespace

std::optional<std::vector<TBatchStep>> ParseBatchScript(const std::string& text, std::string& problem) {
  std::vector<TBatchStep> steps;
  std::istringstream lines(text);
  std::string line;
  // Blank lines and comment lines are counted too, so the number in a message is the line's place
  // in the text.
  for (int number = 1; std::getline(lines, line); ++number) {
    auto words = SplitWords(line);
    if (!words) {
      problem = "line " + std::to_string(number) + ": a quoted word is not closed";
      return std::nullopt;
    }
    // A first word of "" has no characters, but [0] on an empty string is defined and gives the
    // null character, so it goes on to be reported as unknown. A # is a comment only at the start
    // of the first word: "info # size" fails for having two words.
    if (words->empty() || (*words)[0][0] == '#') continue;
    if (!FindVerb((*words)[0])) {
      problem = "line " + std::to_string(number) + ": unknown step '" + (*words)[0] + "'";
      return std::nullopt;
    }
    steps.push_back({(*words)[0], std::vector<std::string>(words->begin() + 1, words->end()), number});
  }
  return Checked(std::move(steps), problem, "line");
}

std::optional<std::vector<TBatchStep>> ParseBatchArguments(const std::vector<std::string>& args,
                                                           std::string& problem) {
  std::vector<TBatchStep> steps;
  for (size_t i = 0; i < args.size(); ++i) {
    // An argument that equals a verb starts a new step, and the others join the step before. "new
    // 100 50 info" gives new with two words at argument 1 and info at argument 4. An answer spelt
    // like a verb therefore has to come from a script.
    if (FindVerb(args[i])) {
      steps.push_back({args[i], {}, static_cast<int>(i + 1)});
    } else if (steps.empty()) {
      problem = "argument 1: unknown step '" + args[i] + "'";
      return std::nullopt;
    } else {
      steps.back().Words.push_back(args[i]);
    }
  }
  return Checked(std::move(steps), problem, "argument");
}

std::optional<std::vector<TBatchStep>> ReadBatchScriptFile(const std::string& path, std::string& problem) {
  std::error_code ec;
  // Tested first because on Linux a folder can be opened as a stream and only fails when read,
  // which would pass for an empty script.
  if (std::filesystem::is_directory(path, ec)) {
    problem = "cannot read " + path + ": it is a folder, not a script";
    return std::nullopt;
  }
  std::ifstream file(path);
  if (!file) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::stringstream text;
  // An empty file sets the fail state of text, which does no harm because only str() is used. The
  // result is then an empty list of steps, not an error.
  text << file.rdbuf();
  return ParseBatchScript(text.str(), problem);
}

std::vector<TBatchStep> AroundScript(const std::vector<TBatchStep>& script, const std::vector<TBatchStep>& arguments) {
  auto opening = [](const TBatchStep& step) { return step.Verb == "open" || step.Verb == "new"; };
  // Only the unbroken run of open and new steps at the front goes before the script. Arguments
  // open a, save b, open c become open a, the script, save b, open c. Line keeps its old meaning
  // in each part, so argument numbers and script line numbers stand side by side.
  const auto rest = std::find_if_not(arguments.begin(), arguments.end(), opening);
  std::vector<TBatchStep> steps(arguments.begin(), rest);
  steps.insert(steps.end(), script.begin(), script.end());
  steps.insert(steps.end(), rest, arguments.end());
  return steps;
}

TBatchSession::TBatchSession(std::ostream& out, std::ostream& err) : run_(std::make_unique<TBatchRun>(out, err)) {}
// Defined here, where TBatchRun is complete, because the unique_ptr has to delete it.
TBatchSession::~TBatchSession() = default;
std::optional<std::string> TBatchSession::Run(const TBatchStep& step) { return run_->Run(step); }
void TBatchSession::CloseAll() { run_->CloseAll(); }

int RunBatch(const std::vector<TBatchStep>& steps, std::ostream& out, std::ostream& err) {
  TBatchSession run(out, err);
  for (const TBatchStep& step : steps) {
    if (auto problem = run.Run(step)) {
      // Line is a line number for script steps and an argument number for the others. The steps
      // after the failed one are not run, and what the earlier ones did, such as saved files,
      // remains.
      err << "step " << step.Line << " (" << step.Verb << "): " << *problem << "\n";
      return 1;
    }
  }
  return 0;
}
