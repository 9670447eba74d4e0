/*
 * Tests that ReadSheet turns the "Option" keys into check and choice states for the settings
 * sheet, that WriteSheet writes them back, and that this round trip keeps what the options mean to
 * the code that reads them. MeaningOf gathers what the run settings, window options, list cache,
 * icon click and browser readers take from a store, reduced where those readers ignore case or
 * range, so a write-back may change a value's spelling but not its effect. The other tests pin
 * single keys' shown choices and fallbacks, check box values, the browser pair and which controls
 * depend on which boxes.
 */
#include "core/settings_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "core/run_settings.h"
#include "mock/temp_folder.h"

namespace core {
namespace {

using testing_support::TempFolder;
using Values = std::vector<std::pair<std::string, std::string>>;

// Lowers only ASCII letters, passing each byte through unsigned char because std::tolower on a
// negative char, as UTF-8 bytes give, is undefined.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Everything a run, the main window, the list cache and the single sign-on take from the
// options, in the form they act on it.
struct Meaning {
  RunSettings run;
  // 0 stands for off as well as for any value outside 1 to 3.
  int list_cache = 0;
  bool icon_click = false;
  bool browser_embedded = false;
  bool browser_get = false;
  // Defaulted equality compares every field in turn, so RunSettings itself must be
  // equality-comparable.
  bool operator==(const Meaning&) const = default;
};

Meaning MeaningOf(const SettingsStore& settings) {
  Meaning m;
  m.run = ReadRunSettings(settings, ReadWindowOptions(settings));
  // Compared without case where the readers compare so.
  m.run.http_connect = Lower(m.run.http_connect);
  m.run.office_mode = Lower(m.run.office_mode);
  std::string& connection = m.run.window.outlook_connection;
  // The connection reduces to empty, "2" or "1": after lowering, only exactly "level2" keeps the
  // independent mode, and any other non-empty value means the same as "Level1".
  connection = connection.empty() ? "" : (Lower(connection) == "level2" ? "2" : "1");
  // The run asks only for warnings 1 and 2, and the list cache knows the rules 1 to 3.
  int& warning = m.run.window.delete_warning;
  // Warnings other than 1 and 2 act like 0, so a stored "5" written back as "0" still compares
  // equal.
  if (warning != 1 && warning != 2) warning = 0;
  m.list_cache = settings.GetInt("Option", "List.Cache");
  // A stored "9" therefore equals the "0" the sheet writes back.
  if (m.list_cache < 1 || m.list_cache > 3) m.list_cache = 0;
  m.icon_click = settings.GetBool("Option", "Icon.click");
  m.browser_embedded = settings.GetString("Option", "Browser") == "IE";
  m.browser_get = settings.GetBool("Option", "Browser.get");
  // Cleared because browser_embedded already holds its meaning, which is only equality with "IE";
  // "Default" and any other spelling then compare the same.
  m.run.window.browser.clear();  // stands in `browser_embedded`
  return m;
}

class SettingsPagesTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  SettingsStore settings_{temp_.path()};

  // ASSERT inside a void helper returns from the helper only, not from the calling test.
  void Store(const Values& values) {
    for (const auto& [key, value] : values) ASSERT_TRUE(settings_.PutString("Option", key, value));
  }
  // The text of the choice a combo or radio group shows.
  static std::string_view Shown(const SheetState& state, std::string_view name) {
    // Looks up the control's choice list by name and returns the text at the state's chosen index;
    // the EXPECTs report a missing control or a bad index, and the early return keeps a null
    // control from being dereferenced.
    const SheetControl* control = FindSheetControl(name);
    EXPECT_NE(control, nullptr) << name;
    if (control == nullptr) return {};
    const int index = state.Choice(name);
    EXPECT_GE(index, 0);
    EXPECT_LT(static_cast<size_t>(index), control->choices.size());
    return control->choices[index].text;
  }
};

TEST_F(SettingsPagesTest, OpeningAndConfirmingChangesNoRunUnlessTheUserChangesSomething) {
  const Values profiles[] = {
      {},  // a fresh profile: every key its default
      {{"Schedule", "No"},
       {"ToDO", "No"},
       {"Schedule.out", "Yes"},
       {"ToDO.out", "Yes"},
       {"Address.out", "Yes"},
       {"Date.start", "12"},
       {"Date.stop", "0"},
       {"Limit", "No"},
       {"Person", "No"},
       {"Factory", "No"},
       {"Memo", "No"},
       {"Exceptions", "No"},
       {"Yearly.sync", "No"},
       {"Location.sync", "Yes"},
       {"Location.sync.Txt", "祝日 休日"},
       {"Delete.sync", "Yes"},
       {"Delete.Mode", "0"},
       {"Delete.Warning", "2"},
       {"Error.overlook", "Yes"},
       {"Auto.sync", "Yes"},
       {"Auto.sync.time", "60"},
       {"Auto.sync.exit", "Yes"},
       {"Icon.click", "Yes"},
       {"OutlookConnection", " Level2"},
       {"Office.Mode", "ALL"},
       {"Http.Connect", "Direct"},
       {"List.Cache", "3"},
       {"Alarm.Enable", "Yes"},
       {"Alarm.Time", "20160"},
       {"Alarm.File.Enable", "Yes"},
       {"Alarm.File", "/home/yamada/音/チャイム.wav"},
       {"cat+sub.Enable", "Yes"},
       {"cat+sub.allevent", "Yes"},
       {"Browser", "Default"},
       {"Browser.get", "Yes"}},
      // Spellings the readers take the same way as the sheet's own values.
      {{"Limit", "no"},
       {"Schedule", "YES"},
       {"Address", "maybe"},
       {"Delete.Mode", "2"},
       {"Office.Mode", "all"},
       {"Http.Connect", "DIRECT"},
       {"OutlookConnection", "Level3"},
       {"cat+sub.allevent", "yes"},
       {"List.Cache", "2"},
       {"Browser", "Default"},
       {"Browser.get", "NO"},
       {"Alarm.Enable", "Yes"}},  // "Alarm.Time" left to Outlook (-1)
      {{"OutlookConnection", "level2"},
       {"Browser", "Default"},
       {"Browser.get", "perhaps"},
       {"Alarm.Time", "7"},
       {"List.Cache", "9"},
       {"Delete.Warning", "5"}},
  };
  for (const Values& profile : profiles) {
    TempFolder temp;
    SettingsStore settings(temp.path());
    for (const auto& [key, value] : profile) ASSERT_TRUE(settings.PutString("Option", key, value));
    const Meaning before = MeaningOf(settings);
    // One read and write with no change by the user; the meaning must match before and after for a
    // fresh profile, a fully set one, loose spellings and out-of-range values.
    WriteSheet(settings, ReadSheet(settings));
    EXPECT_EQ(MeaningOf(settings), before) << (profile.empty() ? "fresh" : profile[0].first);
    // Every key of the sheet is in the file afterwards (the first start asks for the settings
    // until "Schedule" is stored).
    for (const SheetControl& control : SheetControls()) {
      // An absent Alarm.Time stays absent after writing, as the "-" case in the next test shows,
      // and a control with no key holds no setting.
      if (control.key.empty() || control.key == "Alarm.Time") continue;
      // "\x01" serves as the missing-key marker, so a key stored as an empty string still counts
      // as present.
      EXPECT_NE(settings.GetString("Option", control.key, "\x01"), "\x01") << control.key;
    }
  }
}

TEST_F(SettingsPagesTest, StoredValuesShowAsTheirChoicesWithTheFallbacks) {
  // In shown texts a leading "*" marks the control's default choice and a space any other; an
  // unknown value does not always land on the default: Date.start "4" shows today and writes "0",
  // while Delete.Mode "2" shows the default and writes "1", and Alarm.Time "7" shows the default
  // yet writes "7" back.
  struct Case {
    std::string key, stored;  // empty stored: the key is absent
    std::string control, shown;
    std::string written;  // after OK; "-" for absent
  } cases[] = {
      {"Auto.sync.time", "7", "Auto.sync.time", "*15分", "15"},
      {"Auto.sync.time", "", "Auto.sync.time", "*15分", "15"},
      {"Auto.sync.time", "30", "Auto.sync.time", " 30分", "30"},
      {"Date.start", "4", "Date.start", " 今日", "0"},
      {"Date.start", "", "Date.start", "*3ヶ月前", "3"},
      {"Date.stop", "12", "Date.stop", " 12ヶ月先", "12"},
      {"Date.stop", "x", "Date.stop", " 今日", "0"},
      {"Delete.Warning", "1", "Delete.Warning", " 全部削除は警告を出す。", "1"},
      {"Delete.Warning", "7", "Delete.Warning", "*なし", "0"},
      {"Delete.Mode", "0", "Delete.Mode", " 自分だけ削除する。", "0"},
      {"Delete.Mode", "2", "Delete.Mode", "*全参加者の予定を削除する。", "1"},
      {"Delete.Mode", "", "Delete.Mode", "*全参加者の予定を削除する。", "1"},
      {"Http.Connect", "DIRECT", "Http.Connect", " ダイレクト接続", "Direct"},
      {"Http.Connect", "proxy", "Http.Connect", "*Windowsの「インターネットオプション」に従う",
       "Preconfig"},
      {"OutlookConnection", " Level1", "OutlookConnection", " 読み書き同時モード", "Level1"},
      {"OutlookConnection", "Level2", "OutlookConnection", " 読み書き独立モード", "Level2"},
      {"OutlookConnection", "", "OutlookConnection", "*通常", ""},
      // A run releases the connection after each run for any value but empty and "Level2".
      {"OutlookConnection", "Level3", "OutlookConnection", " 読み書き同時モード", "Level1"},
      {"OutlookConnection", "Normal", "OutlookConnection", " 読み書き同時モード", "Level1"},
      {"List.Cache", "2", "List.Cache.Rule", " その日の初回起動のみ", "2"},
      {"List.Cache", "0", "List.Cache.Rule", " アプリ起動毎", "0"},
      {"Alarm.Time", "1080", "Alarm.Time", " 18時間", "1080"},
      {"Alarm.Time", "", "Alarm.Time", "*15分", "-"},
      {"Alarm.Time", "7", "Alarm.Time", "*15分", "7"},
      {"cat+sub.allevent", "YES", "cat+sub.allevent", " すべての予定に対応", "Yes"},
      {"cat+sub.allevent", "other", "cat+sub.allevent", "*表題の無い予定のみ対応", "No"},
      {"Browser", "IE", "Browser", "インターネット・エクスプローラでシングルサインオンする(&POST)",
       "IE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.stored);
    TempFolder temp;
    SettingsStore settings(temp.path());
    if (!c.stored.empty()) {
      ASSERT_TRUE(settings.PutString("Option", c.key, c.stored));
    }
    const SheetState state = ReadSheet(settings);
    EXPECT_EQ(Shown(state, c.control), c.shown);
    WriteSheet(settings, state);
    // The "-" default separates an absent key from any written value, including an empty one.
    EXPECT_EQ(settings.GetString("Option", c.key, "-"), c.written);
  }
}

TEST_F(SettingsPagesTest, BrowserChoiceFollowsTheSingleSignOnsReading) {
  struct Case {
    std::string browser, get;  // empty: absent
    int shown;
  };
  // Choice 0 is the embedded browser, taken for exact "IE" and for an absent key; "ie" counts as
  // another browser. With "Default", a get value of yes in any case gives 1, and anything else or
  // absent gives 2.
  for (const Case& c : {Case{"", "", 0}, Case{"IE", "Yes", 0}, Case{"Default", "Yes", 1},
                        Case{"Default", "YES", 1}, Case{"Default", "NO", 2}, Case{"Default", "", 2},
                        Case{"Default", "x", 2}, Case{"ie", "Yes", 1}}) {
    SCOPED_TRACE(c.browser + "/" + c.get);
    TempFolder temp;
    SettingsStore settings(temp.path());
    if (!c.browser.empty()) {
      ASSERT_TRUE(settings.PutString("Option", "Browser", c.browser));
    }
    if (!c.get.empty()) {
      ASSERT_TRUE(settings.PutString("Option", "Browser.get", c.get));
    }
    EXPECT_EQ(ReadSheet(settings).Choice("Browser"), c.shown);
  }
  // Each choice writes its pair of values.
  const Values written[] = {{{"Browser", "IE"}},
                            {{"Browser", "Default"}, {"Browser.get", "Yes"}},
                            {{"Browser", "Default"}, {"Browser.get", "No"}}};
  for (int choice = 0; choice < 3; ++choice) {
    TempFolder temp;
    SettingsStore settings(temp.path());
    SheetState state = ReadSheet(settings);
    // Only the choice is set, so the written pair comes from the choice alone; for choice 0 only
    // Browser is checked.
    state.choices["Browser"] = choice;
    WriteSheet(settings, state);
    for (const auto& [key, value] : written[choice]) {
      EXPECT_EQ(settings.GetString("Option", key), value) << choice;
    }
  }
}

TEST_F(SettingsPagesTest, CheckBoxesWriteYesNoInvertedOrTheirOwnValues) {
  // Plain boxes tick on yes in any case and write "Yes"/"No"; inverted boxes such as Limit tick on
  // "No", and for Exceptions even "off" ticks, writing "No" when ticked; Office.Mode writes its
  // own value "ALL" or an empty string.
  struct Case {
    std::string name;
    std::string stored;  // what makes it ticked
    std::string ticked, unticked;
  } cases[] = {
      {"Schedule", "Yes", "Yes", "No"},      {"Auto.sync.exit", "yes", "Yes", "No"},
      {"Limit", "No", "No", "Yes"},          {"Yearly.sync", "no", "No", "Yes"},
      {"Exceptions", "off", "No", "Yes"},    {"Office.Mode", "All", "ALL", ""},
      {"Location.sync", "YES", "Yes", "No"}, {"cat+sub.Enable", "Yes", "Yes", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share settings_, so each case writes its own key before reading.
    ASSERT_TRUE(settings_.PutString("Option", c.name, c.stored));
    SheetState state = ReadSheet(settings_);
    EXPECT_TRUE(state.Checked(c.name));
    WriteSheet(settings_, state);
    EXPECT_EQ(settings_.GetString("Option", c.name), c.ticked);
    state.checks[c.name] = false;
    WriteSheet(settings_, state);
    EXPECT_EQ(settings_.GetString("Option", c.name), c.unticked);
    // Reading back the unticked value must untick the box, so both written values survive a round
    // trip.
    EXPECT_FALSE(ReadSheet(settings_).Checked(c.name));
  }
}

TEST_F(SettingsPagesTest, ListCacheUntickedStoresZeroWhateverTheComboShows) {
  // List.Cache is one key behind a box plus a combo: unticked stores "0" whatever the combo shows,
  // and ticked stores the rule as 1 to 3, so stored "3" shows the weekly rule and combo index 0
  // writes "1".
  Store({{"List.Cache", "3"}});
  SheetState state = ReadSheet(settings_);
  EXPECT_TRUE(state.Checked("List.Cache"));
  EXPECT_EQ(Shown(state, "List.Cache.Rule"), " 週最初の起動（月・・・）");
  state.checks["List.Cache"] = false;
  WriteSheet(settings_, state);
  EXPECT_EQ(settings_.GetString("Option", "List.Cache"), "0");
  state.checks["List.Cache"] = true;
  state.choices["List.Cache.Rule"] = 0;
  WriteSheet(settings_, state);
  EXPECT_EQ(settings_.GetString("Option", "List.Cache"), "1");
}

TEST_F(SettingsPagesTest, DependentControlsFollowTheirBoxes) {
  struct Case {
    std::string control;
    std::vector<std::string> boxes;  // all must be ticked
  } cases[] = {
      {"Schedule.out", {"Schedule"}},
      {"ToDO.out", {"ToDO"}},
      {"Address.out", {"Address"}},
      {"Auto.sync.time", {"Auto.sync"}},
      {"Auto.sync.exit", {"Auto.sync"}},
      {"Delete.Warning", {"Delete.sync"}},
      {"Delete.Mode", {"Delete.sync"}},
      {"Restore", {"Delete.sync"}},
      {"List.Cache.Rule", {"List.Cache"}},
      {"Alarm.File.Enable", {"Alarm.Enable"}},
      {"Alarm.File", {"Alarm.Enable", "Alarm.File.Enable"}},
      {"Alarm.File.Browse", {"Alarm.Enable", "Alarm.File.Enable"}},
      {"Location.sync.Txt", {"Location.sync"}},
      {"cat+sub.allevent", {"cat+sub.Enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const SheetControl* control = FindSheetControl(c.control);
    ASSERT_NE(control, nullptr);
    SheetState state;
    // Only the listed boxes are ticked, then each is unticked in turn, so every listed box is
    // needed on its own; Alarm.File and its browse button need both of theirs.
    for (const std::string& box : c.boxes) state.checks[box] = true;
    EXPECT_TRUE(ControlEnabled(state, *control));
    for (const std::string& box : c.boxes) {
      state.checks[box] = false;
      EXPECT_FALSE(ControlEnabled(state, *control)) << box;
      state.checks[box] = true;
    }
  }
  // The master boxes themselves and the other controls are always enabled.
  for (std::string_view name : {"Schedule", "Auto.sync", "Delete.sync", "Alarm.Enable",
                                "Alarm.Time", "OutlookConnection", "EndOutlook", "Browser"}) {
    // None of these depends on a box, so an empty state enables them; the lookup is dereferenced
    // directly, so each name must be a sheet control.
    EXPECT_TRUE(ControlEnabled(SheetState{}, *FindSheetControl(name))) << name;
  }
}

}  // namespace
}  // namespace core
