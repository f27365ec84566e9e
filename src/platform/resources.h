#pragma once
// The program's declarative resources: the menu, the accelerator table and
// the dialog templates (positions and sizes in dialog units), read from the
// text files in resources/.
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class ControlKind { Static, CenteredStatic, Edit, MultiLineEdit, Button, DefButton, RadioButton, CheckBox, GroupBox, ListBox };

struct TControlTemplate {
  ControlKind Kind = ControlKind::Static;
  int Id = -1;
  std::string Text;
  int X = 0, Y = 0, W = 0, H = 0;
};

struct TDialogTemplate {
  std::string Name;
  std::string Caption;
  int X = 0, Y = 0, W = 0, H = 0;
  std::string Font;
  int FontSize = 8;
  bool Modeless = false;
  std::vector<TControlTemplate> Controls;

  const TControlTemplate* Control(int id) const;
};

struct TMenuTemplate {
  std::string Text;
  std::string Name;        // the command's CM_ name
  unsigned Id = 0;         // 0 for a popup or a separator
  bool Separator = false;
  bool ColumnBreak = false;  // starts a new column of its popup
  bool Always = false;       // stays enabled when the program greys its commands
  std::vector<TMenuTemplate> Items;  // popup contents
  bool IsPopup() const { return Id == 0 && !Separator; }
};

// The command ids by CM_ name, from the menu resource's items and COMMAND lines.
using TCommandIds = std::map<std::string, unsigned>;

struct TAccelerator {
  std::string Key;  // "Shift+Delete"
  unsigned Id = 0;
};

// Every dialog template the program carries.
const std::vector<TDialogTemplate>& AllDialogTemplates();
// Looked up without regard to letter case; nothing when no such resource.
std::optional<TDialogTemplate> LoadDialogTemplate(const std::string& name);
std::optional<std::vector<TMenuTemplate>> LoadMenu(const std::string& name);
// Accelerators name their commands; the names are those of the menu resource.
std::optional<std::vector<TAccelerator>> LoadAccelerators(const std::string& name);

// Parsing, for the loaders above and for tests.
std::vector<TDialogTemplate> ParseDialogTemplates(const std::string& text);
std::vector<TMenuTemplate> ParseMenu(const std::string& text);
TCommandIds ParseCommandIds(const std::string& menuText);
std::vector<TAccelerator> ParseAccelerators(const std::string& text, const TCommandIds& ids);
