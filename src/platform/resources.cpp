#include "platform/resources.h"

#include <QFile>
#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

// The resource files are read as a stream of tokens: words, numbers and
// double-quoted texts ("" inside a text stands for one quote). '#' starts a
// comment that runs to the end of the line. Each token keeps the number of
// the line it starts on, for the errors.
namespace {

struct Tokens {
  std::vector<std::string> items;
  std::vector<bool> quoted;
  std::vector<int> lines;
  size_t next = 0;

  explicit Tokens(const std::string& text) {
    size_t i = 0;
    int line = 1;
    while (i < text.size()) {
      char c = text[i];
      if (c == '\n') ++line;
      if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
      if (c == '#') { while (i < text.size() && text[i] != '\n') ++i; continue; }
      lines.push_back(line);
      if (c == '"') {
        std::string t;
        for (++i; i < text.size(); ++i) {
          if (text[i] == '\n') ++line;
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') { t += '"'; ++i; continue; }
            ++i;
            break;
          }
          // "\t" parts a menu item's text from the key that sends it.
          if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
            t += '\t';
            ++i;
            continue;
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
  // An error at the line of the token last taken.
  [[noreturn]] void Fail(const std::string& what) const {
    const int line = lines.empty() ? 1 : lines[next > 0 ? next - 1 : 0];
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
  }
};

// The whole word as a decimal number, or nothing.
std::optional<int> Number(const std::string& word) {
  int value = 0;
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// A control id's name: ID_ and then capitals, digits and underscores, the
// form the build turns into a constant.
bool IsIdName(const std::string& word) {
  if (word.size() <= 3 || word.compare(0, 3, "ID_") != 0) return false;
  for (char c : word)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ReadResourceFile(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

ControlKind KindOf(const Tokens& t, const std::string& word) {
  static const std::map<std::string, ControlKind> kinds{
      {"STATIC", ControlKind::Static},       {"CSTATIC", ControlKind::CenteredStatic},
      {"EDIT", ControlKind::Edit},           {"MULTIEDIT", ControlKind::MultiLineEdit},
      {"BUTTON", ControlKind::Button},       {"DEFBUTTON", ControlKind::DefButton},
      {"RADIO", ControlKind::RadioButton},   {"CHECKBOX", ControlKind::CheckBox},
      {"GROUPBOX", ControlKind::GroupBox},   {"LISTBOX", ControlKind::ListBox}};
  auto it = kinds.find(word);
  if (it == kinds.end()) t.Fail("unknown control kind " + word);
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
// Between the dialogs, ID ID_NAME number lines name control ids (several
// names may share a number); a control's id is a number or a name declared
// above it.
std::vector<TDialogTemplate> ParseDialogTemplates(const std::string& text) {
  Tokens t(text);
  std::map<std::string, int> ids;
  std::vector<TDialogTemplate> dialogs;
  while (!t.AtEnd()) {
    if (t.TakeIf("ID")) {
      const std::string name = t.Take();
      if (!IsIdName(name)) t.Fail("an id name is ID_ and capitals, digits or _, not " + name);
      const std::optional<int> value = Number(t.Take());
      if (!value || *value < 0) t.Fail("the id " + name + " needs a number of 0 or more");
      if (!ids.emplace(name, *value).second) t.Fail("the id " + name + " is declared twice");
      continue;
    }
    if (!t.TakeIf("DIALOG")) t.Fail("expected DIALOG or ID, found " + t.Take());
    TDialogTemplate d;
    d.Name = t.Take();
    d.X = t.TakeInt(); d.Y = t.TakeInt(); d.W = t.TakeInt(); d.H = t.TakeInt();
    while (!t.TakeIf("END")) {
      if (t.TakeIf("CAPTION")) { d.Caption = t.Take(); continue; }
      if (t.TakeIf("FONT")) { d.FontSize = t.TakeInt(); d.Font = t.Take(); continue; }
      if (t.TakeIf("MODELESS")) { d.Modeless = true; continue; }
      TControlTemplate c;
      c.Kind = KindOf(t, t.Take());
      const std::string id = t.Take();
      if (const std::optional<int> number = Number(id)) {
        c.Id = *number;
      } else {
        const auto named = ids.find(id);
        if (named == ids.end()) t.Fail("unknown control id " + id + " (no ID line above declares it)");
        c.Id = named->second;
      }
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
