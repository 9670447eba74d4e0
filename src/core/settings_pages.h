// The settings sheet as data: its pages, every control with its text, tooltip, key, choices
// and the box that enables it, and how a control's state is read from and written to the
// settings file. The window only lays the table out; what a control means lives here.
//
// Each control is read the way a sync run reads its key, so that opening the sheet and
// confirming it leaves every run as it was unless the user changed something.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/settings_store.h"

namespace core {

// The page captions, in order ("CPropPage1" .. "CPropPage6").
inline constexpr std::string_view kSheetPages[] = {"基本",    "共通",     "Office",
                                                   "Outlook", "ブラウザ", "バージョン"};

enum class ControlType {
  kCheck,   // a check box
  kCombo,   // a drop-down list
  kText,    // a one-line edit
  kRadio,   // a group of radio buttons, one per choice
  kButton,  // a push button; no key
};

// How a control's state stands for its key's value.
enum class ValueRule {
  kNone,         // buttons
  kYes,          // ticked when the value is "Yes" (any case); writes "Yes" / "No"
  kNo,           // the inverted box: ticked unless the value is "Yes"; writes "No" / "Yes"
  kAll,          // ticked when the value is "ALL" (any case); writes "ALL" / empty
  kNumber,       // the choice whose value is the stored number, else the fallback
  kWord,         // the choice whose value equals the stored text without case, else fallback
  kYesNoChoice,  // the "Yes" choice when the value is "Yes" (any case), else the "No" one
  kDeleteMode,   // "0" the first choice, any other value the second
  kConnection,   // empty the first, "Level2" (any case) the third, any other the second
  kCacheSwitch,  // "List.Cache": ticked for 1, 2 or 3
  kCacheRule,    // "List.Cache": the choice for 1, 2, 3; writes 0 while the switch is off
  kText,         // the text as stored
  kBrowser,      // "Browser" and "Browser.get", as the single sign-on reads them
};

// A choice of a combo box or radio group: its text as shown and the value stored for it.
struct SheetChoice {
  std::string_view text;
  std::string_view value;
  std::string_view tooltip = {};  // a radio button's own tooltip
};

struct SheetControl {
  // The control's object name; for a control with a key, the key itself.
  std::string_view name;
  int page;  // index into kSheetPages
  ControlType type;
  ValueRule rule;
  std::string_view key;  // in section "Option"; empty for buttons
  // The group box it sits in (empty: none); a group's controls follow each other.
  std::string_view group;
  // A check box's, button's or radio group's text; the label before a combo or an edit.
  std::string_view text;
  std::string_view tooltip;
  // Enabled only while these check boxes (by name) are all ticked.
  std::string_view enabled_by[2] = {};
  // Placed on the row of the control before it (a combo or edit beside its check box).
  bool beside_previous = false;
  std::span<const SheetChoice> choices = {};
  int fallback = 0;  // the choice shown when the stored value matches none
};

// Every control of the sheet, page by page, in the order they are laid out.
std::span<const SheetControl> SheetControls();
const SheetControl* FindSheetControl(std::string_view name);

// What the controls show: check boxes ticked or not, the chosen index of each combo box and
// radio group, the text of each edit; all by control name.
struct SheetState {
  std::map<std::string, bool, std::less<>> checks;
  std::map<std::string, int, std::less<>> choices;
  std::map<std::string, std::string, std::less<>> texts;
  // Combos whose stored value matched no choice and whose stored value is kept unless the
  // user picks another choice (see ReadSheet).
  std::set<std::string, std::less<>> kept;

  bool Checked(std::string_view name) const;
  int Choice(std::string_view name) const;
};

// The state of every control as the settings file holds it now. A stored value that no choice
// offers shows the control's fallback. "Alarm.Time" alone keeps such a value (its default -1
// means that the reminder time is left to Outlook) as long as the user leaves the combo on
// its fallback; the other combos write the fallback they show.
SheetState ReadSheet(const SettingsStore& settings);

// Writes every key of the sheet from `state` (what OK does).
void WriteSheet(const SettingsStore& settings, const SheetState& state);

// Whether the control is enabled in `state` (its enabling boxes are all ticked).
bool ControlEnabled(const SheetState& state, const SheetControl& control);

}  // namespace core
