#include "platform/resources.h"

#include <QFile>
#include <cctype>
#include <map>
#include <stdexcept>

// The resource files are read as a stream of tokens: words, numbers and
// double-quoted texts ("" inside a text stands for one quote). '#' starts a
// comment that runs to the end of the line.
namespace {

struct Tokens {
  std::vector<std::string> items;
  std::vector<bool> quoted;
  size_t next = 0;

  explicit Tokens(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
      if (c == '#') { while (i < text.size() && text[i] != '\n') ++i; continue; }
      if (c == '"') {
        std::string t;
        for (++i; i < text.size(); ++i) {
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') { t += '"'; ++i; continue; }
            ++i;
            break;
          }
          t += text[i];
        }
        items.push_back(t);
        quoted.push_back(true);
        continue;
      }
      size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      items.push_back(text.substr(start, i - start));
      quoted.push_back(false);
    }
  }
  bool AtEnd() const { return next >= items.size(); }
  const std::string& Peek() const { return items.at(next); }
  std::string Take() {
    if (AtEnd()) throw std::runtime_error("resource text ends early");
    return items[next++];
  }
  int TakeInt() { return std::stoi(Take()); }
  bool TakeIf(const std::string& word) {
    if (!AtEnd() && !quoted[next] && items[next] == word) { ++next; return true; }
    return false;
  }
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ReadResourceFile(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

ControlKind KindOf(const std::string& word) {
  static const std::map<std::string, ControlKind> kinds{
      {"STATIC", ControlKind::Static},       {"CSTATIC", ControlKind::CenteredStatic},
      {"EDIT", ControlKind::Edit},           {"MULTIEDIT", ControlKind::MultiLineEdit},
      {"BUTTON", ControlKind::Button},       {"DEFBUTTON", ControlKind::DefButton},
      {"RADIO", ControlKind::RadioButton},   {"CHECKBOX", ControlKind::CheckBox},
      {"GROUPBOX", ControlKind::GroupBox},   {"LISTBOX", ControlKind::ListBox}};
  auto it = kinds.find(word);
  if (it == kinds.end()) throw std::runtime_error("unknown control kind " + word);
  return it->second;
}

std::vector<TMenuTemplate> ParseMenuItems(Tokens& t) {
  std::vector<TMenuTemplate> items;
  bool breakNext = false;
  while (!t.AtEnd() && !t.TakeIf("END")) {
    if (t.TakeIf("COLUMNBREAK")) { breakNext = true; continue; }
    TMenuTemplate item;
    if (t.TakeIf("SEPARATOR")) {
      item.Separator = true;
    } else if (t.TakeIf("POPUP")) {
      item.Text = t.Take();
      item.Items = ParseMenuItems(t);
    } else if (t.TakeIf("ITEM")) {
      item.Text = t.Take();
      item.Name = t.Take();
      item.Id = static_cast<unsigned>(t.TakeInt());
      item.Always = t.TakeIf("ALWAYS");
    } else {
      throw std::runtime_error("unexpected menu word " + t.Peek());
    }
    item.ColumnBreak = breakNext;
    breakNext = false;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

const TControlTemplate* TDialogTemplate::Control(int id) const {
  for (const TControlTemplate& c : Controls)
    if (c.Id == id) return &c;
  return nullptr;
}

// DIALOG name x y w h, then CAPTION "text", FONT size "face", MODELESS and
// one line per control: kind id "text" x y w h; the block ends with END.
std::vector<TDialogTemplate> ParseDialogTemplates(const std::string& text) {
  Tokens t(text);
  std::vector<TDialogTemplate> dialogs;
  while (!t.AtEnd()) {
    if (!t.TakeIf("DIALOG")) throw std::runtime_error("expected DIALOG, found " + t.Peek());
    TDialogTemplate d;
    d.Name = t.Take();
    d.X = t.TakeInt(); d.Y = t.TakeInt(); d.W = t.TakeInt(); d.H = t.TakeInt();
    while (!t.TakeIf("END")) {
      if (t.TakeIf("CAPTION")) { d.Caption = t.Take(); continue; }
      if (t.TakeIf("FONT")) { d.FontSize = t.TakeInt(); d.Font = t.Take(); continue; }
      if (t.TakeIf("MODELESS")) { d.Modeless = true; continue; }
      TControlTemplate c;
      c.Kind = KindOf(t.Take());
      c.Id = t.TakeInt();
      c.Text = t.Take();
      c.X = t.TakeInt(); c.Y = t.TakeInt(); c.W = t.TakeInt(); c.H = t.TakeInt();
      d.Controls.push_back(std::move(c));
    }
    dialogs.push_back(std::move(d));
  }
  return dialogs;
}

// MENU name, then POPUP "text" ... END, ITEM "text" CM_NAME id [ALWAYS],
// SEPARATOR and COLUMNBREAK (the next item starts a new column); the menu ends
// with END. COMMAND lines may follow it.
std::vector<TMenuTemplate> ParseMenu(const std::string& text) {
  Tokens t(text);
  if (!t.TakeIf("MENU")) throw std::runtime_error("expected MENU");
  t.Take();
  return ParseMenuItems(t);
}

// Every ITEM "text" CM_NAME id and COMMAND CM_NAME id of the menu text.
TCommandIds ParseCommandIds(const std::string& menuText) {
  Tokens t(menuText);
  TCommandIds ids;
  while (!t.AtEnd()) {
    if (t.TakeIf("ITEM")) t.Take();
    else if (!t.TakeIf("COMMAND")) { t.Take(); continue; }
    const std::string name = t.Take();
    ids[name] = static_cast<unsigned>(t.TakeInt());
  }
  return ids;
}

// ACCELERATORS name, then one "key" CM_NAME per entry, END.
std::vector<TAccelerator> ParseAccelerators(const std::string& text, const TCommandIds& ids) {
  Tokens t(text);
  if (!t.TakeIf("ACCELERATORS")) throw std::runtime_error("expected ACCELERATORS");
  t.Take();
  std::vector<TAccelerator> table;
  while (!t.TakeIf("END")) {
    TAccelerator a;
    a.Key = t.Take();
    const std::string name = t.Take();
    const auto id = ids.find(name);
    if (id == ids.end()) throw std::runtime_error("accelerator for unknown command " + name);
    a.Id = id->second;
    table.push_back(a);
  }
  return table;
}

const std::vector<TDialogTemplate>& AllDialogTemplates() {
  static const std::vector<TDialogTemplate> all = ParseDialogTemplates(ReadResourceFile(":/dialogs.rc"));
  return all;
}

std::optional<TDialogTemplate> LoadDialogTemplate(const std::string& name) {
  for (const TDialogTemplate& d : AllDialogTemplates())
    if (Upper(d.Name) == Upper(name)) return d;
  return std::nullopt;
}

namespace {
// The name a menu or accelerator file gives its resource (its second word).
bool NamesResource(const std::string& text, const std::string& name) {
  Tokens t(text);
  return t.items.size() > 1 && Upper(t.items[1]) == Upper(name);
}
}  // namespace

std::optional<std::vector<TMenuTemplate>> LoadMenu(const std::string& name) {
  std::string text = ReadResourceFile(":/menu.rc");
  if (!NamesResource(text, name)) return std::nullopt;
  return ParseMenu(text);
}

std::optional<std::vector<TAccelerator>> LoadAccelerators(const std::string& name) {
  std::string text = ReadResourceFile(":/accelerators.rc");
  if (!NamesResource(text, name)) return std::nullopt;
  return ParseAccelerators(text, ParseCommandIds(ReadResourceFile(":/menu.rc")));
}
