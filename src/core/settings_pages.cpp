/*
 * Describes the settings sheet's controls in one table and maps them to and from the "Option"
 * section of the settings store. ReadSheet walks the table and builds a SheetState of ticks,
 * choice indexes and texts, following each control's type and value rule. WriteSheet walks the
 * same table and writes each control back by its rule. Some controls share a key or write keys
 * other than their own: the cache switch and its rule combo both use "List.Cache", and the browser
 * radio group writes "Browser" and "Browser.get". ControlEnabled answers from the same state.
 */
#include "core/settings_pages.h"

#include <algorithm>
#include <charconv>

#include "platform/text.h"

namespace core {
namespace {

using C = ControlType;
using R = ValueRule;

// Each choice pairs a label with the value written to the settings; kNumber rules compare that
// value's leading integer with the stored number.
constexpr SheetChoice kMonthsBefore[] = {
    {" 今日", "0"}, {"*3ヶ月前", "3"}, {" 6ヶ月前", "6"}, {" 9ヶ月前", "9"}, {" 12ヶ月前", "12"}};
constexpr SheetChoice kMonthsAfter[] = {
    {" 今日", "0"}, {"*3ヶ月先", "3"}, {" 6ヶ月先", "6"}, {" 9ヶ月先", "9"}, {" 12ヶ月先", "12"}};
constexpr SheetChoice kIntervals[] = {
    {" 5分", "5"}, {" 10分", "10"}, {"*15分", "15"}, {" 30分", "30"}, {" 60分", "60"}};
constexpr SheetChoice kDeleteWarnings[] = {
    {"*なし", "0"}, {" 全部削除は警告を出す。", "1"}, {" 全部削除は中止する。", "2"}};
constexpr SheetChoice kDeleteModes[] = {{" 自分だけ削除する。", "0"},
                                        {"*全参加者の予定を削除する。", "1"}};
constexpr SheetChoice kConnects[] = {{"*Windowsの「インターネットオプション」に従う", "Preconfig"},
                                     {" ダイレクト接続", "Direct"}};
constexpr SheetChoice kCacheRules[] = {
    {" アプリ起動毎", "1"}, {" その日の初回起動のみ", "2"}, {" 週最初の起動（月・・・）", "3"}};
constexpr SheetChoice kConnections[] = {
    {"*通常", ""}, {" 読み書き同時モード", " Level1"}, {" 読み書き独立モード", " Level2"}};
// A stored alarm time that is not in this list leaves the combo at the fallback and stays in the
// file until another entry is picked, as ReadSheet and WriteSheet arrange.
constexpr SheetChoice kAlarmTimes[] = {
    {" 0分", "0"},      {" 5分", "5"},       {" 10分", "10"},    {"*15分", "15"},
    {" 30分", "30"},    {" 1時間", "60"},    {" 2時間", "120"},  {" 3時間", "180"},
    {" 4時間", "240"},  {" 5時間", "300"},   {" 6時間", "360"},  {" 7時間", "420"},
    {" 8時間", "480"},  {" 9時間", "540"},   {" 10時間", "600"}, {" 11時間", "660"},
    {" 12時間", "720"}, {" 18時間", "1080"}, {" 1日", "1440"},   {" 2日", "2880"},
    {" 3日", "4320"},   {" 4日", "5760"},    {" 1週", "10080"},  {" 2週", "20160"}};
// An index into kAlarmTimes, used when the stored time matches no entry.
constexpr int kAlarmTimeFallback = 3;  // "*15分"
constexpr SheetChoice kCategorySubjects[] = {{"*表題の無い予定のみ対応", "No"},
                                             {" すべての予定に対応", "Yes"}};
// The values of the radio group are read and written by the browser rule, not from here.
constexpr SheetChoice kBrowsers[] = {
    {"インターネット・エクスプローラでシングルサインオンする(&POST)", "IE",
     "サイボウズ Office を、ログインした状態でこのプログラムのブラウザ画面に開きます。"},
    {"標準のブラウザでシングルサインオンする(&GET)", "Yes",
     "サイボウズ Office を、ログインした状態で標準のブラウザに開きます。"
     "ログイン情報はアドレスに含めて送ります。"},
    {"標準のブラウザでログイン画面を表示する(&N)", "No",
     "標準のブラウザでサイボウズ Office のログイン画面を開きます。ログインは手で行います。"}};

constexpr std::string_view kOneWay = "Office から Outllok へ一方通行シンク";
constexpr std::string_view kPeriod = "シンクの対象期間(&K)";

// Fields: name, page, type, rule, key, group, text, tooltip, enabled by, beside the control
// before, choices, fallback.
constexpr SheetControl kControls[] = {
    // 基本
    {"Schedule", 0, C::kCheck, R::kYes, "Schedule", "スケジュール", "シンクする(&S)",
     "スケジュールをサイボウズ Office と Outlook の間で同期します。"},
    {"Schedule.out",
     0,
     C::kCheck,
     R::kYes,
     "Schedule.out",
     "スケジュール",
     kOneWay,
     "サイボウズ Office のスケジュールを Outlook へ写すだけにします。"
     "Outlook での変更はサイボウズ Office に書き込みません。",
     {"Schedule"}},
    {"ToDO", 0, C::kCheck, R::kYes, "ToDO", "ToDO", "シンクする(&T)",
     "ToDO をサイボウズ Office と Outlook の間で同期します。"},
    {"ToDO.out",
     0,
     C::kCheck,
     R::kYes,
     "ToDO.out",
     "ToDO",
     kOneWay,
     "サイボウズ Office の ToDO を Outlook へ写すだけにします。"
     "Outlook での変更はサイボウズ Office に書き込みません。",
     {"ToDO"}},
    {"Address", 0, C::kCheck, R::kYes, "Address", "アドレス帳", "シンクする(&A)",
     "アドレス帳をサイボウズ Office と Outlook の間で同期します。"},
    {"Address.out",
     0,
     C::kCheck,
     R::kYes,
     "Address.out",
     "アドレス帳",
     kOneWay,
     "サイボウズ Office のアドレス帳を Outlook へ写すだけにします。"
     "Outlook での変更はサイボウズ Office に書き込みません。",
     {"Address"}},
    {"Date.start",
     0,
     C::kCombo,
     R::kNumber,
     "Date.start",
     kPeriod,
     "",
     "同期する期間の始まりを、今日から何か月前にするか選びます。",
     {},
     false,
     kMonthsBefore},
    {"Date.stop",
     0,
     C::kCombo,
     R::kNumber,
     "Date.stop",
     kPeriod,
     "～",
     "同期する期間の終わりを、今日から何か月先にするか選びます。",
     {},
     true,
     kMonthsAfter},

    // 共通
    {"Auto.sync", 1, C::kCheck, R::kYes, "Auto.sync", "自動シンク", " シンクする(&U)",
     "一定の間隔で自動的に同期します。"},
    {"Auto.sync.time",
     1,
     C::kCombo,
     R::kNumber,
     "Auto.sync.time",
     "自動シンク",
     "更新間隔(&B)：",
     "自動で同期する間隔です。前回の同期の開始から数えます。",
     {"Auto.sync"},
     false,
     kIntervals,
     2},
    {"Auto.sync.exit",
     1,
     C::kCheck,
     R::kYes,
     "Auto.sync.exit",
     "自動シンク",
     " シンク後アプリケーションを終了する(&V)",
     "自動同期が終わったら、このプログラムを終了します。",
     {"Auto.sync"}},
    {"Delete.sync", 1, C::kCheck, R::kYes, "Delete.sync", "削除シンク", " シンクする(&E)",
     "一方で削除した予定やデータを、もう一方からも削除します。"},
    {"Delete.Warning",
     1,
     C::kCombo,
     R::kNumber,
     "Delete.Warning",
     "削除シンク",
     "スケジュールが全部削除される場合(&A)：",
     "同期でスケジュールがすべて削除されることになるときの扱いを選びます。",
     {"Delete.sync"},
     false,
     kDeleteWarnings},
    {"Delete.Mode",
     1,
     C::kCombo,
     R::kDeleteMode,
     "Delete.Mode",
     "削除シンク",
     "スケジュールに参加者がいる場合(&X)：",
     "参加者のいる予定を削除するとき、自分だけを外すか、全参加者の予定を削除するかを選びます。",
     {"Delete.sync"},
     false,
     kDeleteModes},
    {"Restore",
     1,
     C::kButton,
     R::kNone,
     "",
     "削除シンク",
     "削除データの復旧(β版)...",
     "このプログラムの起動中に同期で削除したデータを、次の同期で書き戻します。",
     {"Delete.sync"}},
    {"Icon.click", 1, C::kCheck, R::kYes, "Icon.click", "",
     " タスクトレイアイコンを左クリックでとシンクをする(&Q)",
     "タスクトレイのアイコンを左クリックすると同期を始めます。"},
    {"Limit", 1, C::kCheck, R::kNo, "Limit", "", " 過去データをシンクする(&F)",
     "同期期間のうち、今日より前の予定も同期します。"},
    {"Person", 1, C::kCheck, R::kNo, "Person", "", " 参加者・出席者をシンクしない(&M)",
     "予定の参加者・出席者を同期しません。"},
    {"Factory", 1, C::kCheck, R::kNo, "Factory", "", " 施設・場所をシンクしない(&C)",
     "予定の施設・場所を同期しません。"},
    {"Memo", 1, C::kCheck, R::kNo, "Memo", "", " メモ・内容をシンクしない(&S)",
     "予定のメモ・内容を同期しません。"},
    {"Exceptions", 1, C::kCheck, R::kNo, "Exceptions", "",
     " 繰り返しスケジュールの例外を処理しない(&N)",
     "繰り返し予定のうち、個別に変更・削除した日を同期しません。"},
    {"Error.overlook", 1, C::kCheck, R::kYes, "Error.overlook", "",
     " エラーを無視してシンクを続行する(&J)",
     "一件ごとのエラーで止まらずに同期を続けます。メッセージは後からまとめて確認できます。"},

    // Office
    {"Http.Connect",
     2,
     C::kCombo,
     R::kWord,
     "Http.Connect",
     "",
     "接続方法(&P)",
     "サイボウズ Office への接続に、システムのプロキシ設定を使うか、直接接続するかを選びます。",
     {},
     false,
     kConnects},
    {"Office.Mode", 2, C::kCheck, R::kAll, "Office.Mode", "",
     " シンクに一括転送モードを利用する(&R)", "サイボウズ Office への書き込みをまとめて送ります。"},
    {"List.Cache", 2, C::kCheck, R::kCacheSwitch, "List.Cache", "",
     " ユーザー・施設リストのキャッシュ(&C)：",
     "ユーザーと施設の一覧を保存しておき、毎回読み込まずに使います。"},
    {"List.Cache.Rule",
     2,
     C::kCombo,
     R::kCacheRule,
     "List.Cache",
     "",
     "",
     "保存した一覧をいつ読み込み直すかを選びます。",
     {"List.Cache"},
     true,
     kCacheRules},

    // Outlook
    {"OutlookConnection",
     3,
     C::kCombo,
     R::kConnection,
     "OutlookConnection",
     "",
     "同期方法(&L)",
     "Outlook との接続の保ち方です。同期がうまくいかないときは読み書き同時モードか"
     "読み書き独立モードを試してください。",
     {},
     false,
     kConnections},
    {"Alarm.Enable", 3, C::kCheck, R::kYes, "Alarm.Enable", "",
     " スケジュールにアラームを付加する(&G)：", "Outlook に書き込む予定にアラームを付けます。"},
    {"Alarm.Time",
     3,
     C::kCombo,
     R::kNumber,
     "Alarm.Time",
     "",
     "",
     "予定の開始の何分前にアラームを鳴らすかを選びます。",
     {},
     true,
     kAlarmTimes,
     kAlarmTimeFallback},
    {"Alarm.File.Enable",
     3,
     C::kCheck,
     R::kYes,
     "Alarm.File.Enable",
     "",
     " アラーム音(&O)：",
     "アラームでサウンドファイルを鳴らします。",
     {"Alarm.Enable"}},
    {"Alarm.File",
     3,
     C::kText,
     R::kText,
     "Alarm.File",
     "",
     "",
     "アラームで鳴らすサウンドファイル（WAV）です。",
     {"Alarm.Enable", "Alarm.File.Enable"},
     true},
    {"Alarm.File.Browse",
     3,
     C::kButton,
     R::kNone,
     "",
     "",
     "...",
     "サウンドファイルを選びます。選ぶ前に再生して確かめられます。",
     {"Alarm.Enable", "Alarm.File.Enable"},
     true},
    {"Yearly.sync", 3, C::kCheck, R::kNo, "Yearly.sync", "",
     " 定期的なアイテムの「年」をシンクしない(&W)", "毎年繰り返す Outlook の予定を同期しません。"},
    {"Location.sync", 3, C::kCheck, R::kYes, "Location.sync", "", " 分類で次の設定は無視する(&H)：",
     "分類（予定の種類）が右の言葉のどれかに当たる予定を同期しません。"},
    {"Location.sync.Txt",
     3,
     C::kText,
     R::kText,
     "Location.sync.Txt",
     "",
     "",
     "同期しない分類の言葉です。複数のときは半角の空白で区切ります。",
     {"Location.sync"},
     true},
    {"cat+sub.Enable", 3, C::kCheck, R::kYes, "cat+sub.Enable", "",
     " 件名に分類(予定)を含める(&Y)：",
     "サイボウズ Office の予定の種類を Outlook の件名に含めます。"},
    {"cat+sub.allevent",
     3,
     C::kCombo,
     R::kYesNoChoice,
     "cat+sub.allevent",
     "",
     "",
     "予定の種類を件名に含める予定を選びます。",
     {"cat+sub.Enable"},
     true,
     kCategorySubjects},
    {"EndOutlook", 3, C::kButton, R::kNone, "", "", "Outlookの強制終了を試みる...",
     "タスクトレイや非表示で残っている Outlook を終了します。"},
    {"EndActiveSync",
     3,
     C::kButton,
     R::kNone,
     "",
     "",
     "ActiveSyncの強制終了を試みる...",
     "Outlook と ActiveSync のプログラムを終了します。",
     {},
     true},

    // ブラウザ
    {"Browser",
     4,
     C::kRadio,
     R::kBrowser,
     "Browser",
     "",
     "",
     "サイボウズ Office をブラウザで開くときの方法を選びます。",
     {},
     false,
     kBrowsers},
};

constexpr std::string_view kOption = "Option";
constexpr std::string_view kYes = "Yes";
constexpr std::string_view kNoText = "No";

// The index of the choice whose value satisfies `match`, or -1.
template <typename Match>
int FindChoice(const SheetControl& control, Match match) {
  // The first match wins, so duplicate values resolve to the earlier choice.
  for (size_t i = 0; i < control.choices.size(); ++i) {
    if (match(control.choices[i].value)) return static_cast<int>(i);
  }
  return -1;
}

int ChoiceIndex(const SettingsStore& settings, const SheetControl& control, bool& matched) {
  matched = true;
  // Read once as text for the word, yes/no, connection and browser rules.
  const std::string stored = settings.GetString(kOption, control.key);
  int index = -1;
  switch (control.rule) {
    case R::kNumber: {
      // Compared as numbers with each choice value's leading integer: a stored 15 finds index 2 in
      // kIntervals.
      const int number = settings.GetInt(kOption, control.key);
      index = FindChoice(
          control, [&](std::string_view value) { return platform::LeadingInt(value) == number; });
      break;
    }
    case R::kWord:
      // Case is ignored, so "direct" picks " ダイレクト接続".
      index = FindChoice(control, [&](std::string_view value) {
        return platform::EqualsIgnoreAsciiCase(value, stored);
      });
      break;
    case R::kYesNoChoice:
      index = FindChoice(control, [&](std::string_view value) {
        // Any stored value that IsYes accepts picks "Yes"; everything else, empty included, picks
        // "No".
        return value == (IsYes(stored) ? kYes : kNoText);
      });
      break;
    case R::kDeleteMode:
      // The number DeleteMode returns is used as the index itself, which lines up with the choices
      // "0" and "1" at indexes 0 and 1.
      index = DeleteMode(settings);
      break;
    case R::kConnection:
      // A run keeps the connection open only for an empty value, reconnects at every step for
      // "Level2" and releases it after the run for anything else ("Level1", "Level3", ...).
      if (stored.empty()) {
        index = 0;
      } else {
        // Case is ignored for "Level2"; any other non-empty value shows as index 1.
        index = platform::EqualsIgnoreAsciiCase(stored, "Level2") ? 2 : 1;
      }
      break;
    case R::kCacheRule: {
      const int rule = settings.GetInt(kOption, control.key);
      // A rule out of range, including the 0 an unticked switch stores, shows the first rule and
      // still counts as matched, so the fallback is not used.
      index = rule >= 1 && rule <= 3 ? rule - 1 : 0;
      break;
    }
    case R::kBrowser:
      if (stored == "IE") {
        index = 0;
      } else {
        // Anything but exactly "IE" counts as the default browser, and "Browser.get" then picks
        // between the GET entry and the plain login page.
        index = settings.GetBool(kOption, "Browser.get") ? 1 : 2;
      }
      break;
    default:
      break;
  }
  if (index < 0) {
    matched = false;
    // WriteSheet writes nothing for an index outside the control's choices.
    index = control.fallback;
  }
  return index;
}

// Ticks a check box by its rule. kNo shows the inverse of the stored flag, kAll is ticked only for
// "ALL" in any letter case, and the cache switch is ticked for rules 1 to 3. Every other rule
// gives false.
bool Ticked(const SettingsStore& settings, const SheetControl& control) {
  switch (control.rule) {
    case R::kYes:
      return settings.GetBool(kOption, control.key);
    case R::kNo:
      return !settings.GetBool(kOption, control.key);
    case R::kAll:
      return platform::EqualsIgnoreAsciiCase(settings.GetString(kOption, control.key), "ALL");
    case R::kCacheSwitch: {
      const int rule = settings.GetInt(kOption, control.key);
      return rule >= 1 && rule <= 3;
    }
    default:
      return false;
  }
}

}  // namespace

std::span<const SheetControl> SheetControls() { return kControls; }

// A linear search by name: the first entry wins, and an unknown name gives nullptr.
const SheetControl* FindSheetControl(std::string_view name) {
  for (const SheetControl& control : kControls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

// A name absent from `checks` counts as unticked, which ControlEnabled and the cache rule's write
// depend on.
bool SheetState::Checked(std::string_view name) const {
  auto it = checks.find(name);
  return it != checks.end() && it->second;
}

int SheetState::Choice(std::string_view name) const {
  auto it = choices.find(name);
  return it == choices.end() ? 0 : it->second;
}

// Checks, combos, radio groups and texts each get an entry under their name, so WriteSheet finds
// them all; buttons get none.
SheetState ReadSheet(const SettingsStore& settings) {
  SheetState state;
  for (const SheetControl& control : kControls) {
    const std::string name(control.name);
    switch (control.type) {
      case C::kCheck:
        state.checks[name] = Ticked(settings, control);
        break;
      case C::kCombo:
      case C::kRadio: {
        bool matched = true;
        state.choices[name] = ChoiceIndex(settings, control, matched);
        // Only an unmatched Alarm.Time is remembered, so its stored minutes (say 45) survive a
        // save that leaves the combo at the fallback.
        if (!matched && control.key == "Alarm.Time") state.kept.insert(name);
        break;
      }
      case C::kText:
        state.texts[name] = settings.GetString(kOption, control.key);
        break;
      case C::kButton:
        break;
    }
  }
  return state;
}

// Writes every keyed control on each call, not just the changed ones. A state that does not come
// from ReadSheet writes its missing entries as unticked, index 0 or empty text.
void WriteSheet(const SettingsStore& settings, const SheetState& state) {
  auto yes_no = [](bool yes) { return yes ? kYes : kNoText; };
  for (const SheetControl& control : kControls) {
    const std::string_view key = control.key;
    const int choice = state.Choice(control.name);
    // Guards the choices lookup: a negative or too-large index writes nothing for the choice
    // rules.
    const bool in_range = choice >= 0 && static_cast<size_t>(choice) < control.choices.size();
    switch (control.rule) {
      case R::kYes:
        // kYes writes "Yes" for ticked; kNo writes the inverse, undoing the inversion in Ticked.
        settings.PutString(kOption, key, yes_no(state.Checked(control.name)));
        break;
      case R::kNo:
        settings.PutString(kOption, key, yes_no(!state.Checked(control.name)));
        break;
      case R::kAll:
        // Unticked clears the value rather than writing a word.
        settings.PutString(kOption, key, state.Checked(control.name) ? "ALL" : "");
        break;
      case R::kNumber:
      case R::kWord:
      case R::kYesNoChoice:
      case R::kDeleteMode:
      case R::kConnection:
        // Leaves an unmatched stored value, such as 45 minutes, untouched while the combo still
        // shows the fallback index; any other choice overwrites it.
        if (state.kept.contains(control.name) && choice == control.fallback) break;
        if (in_range) settings.PutString(kOption, key, control.choices[choice].value);
        break;
      case R::kCacheRule:
        // Unticked stores 0 whatever the combo shows.
        settings.PutInt(kOption, key, state.Checked("List.Cache") && in_range ? choice + 1 : 0);
        break;
      case R::kText: {
        auto it = state.texts.find(control.name);
        // A text missing from the state writes an empty value rather than keeping the stored one.
        settings.PutString(kOption, key, it == state.texts.end() ? "" : it->second);
        break;
      }
      case R::kBrowser:
        // Index 0 writes only "Browser" and leaves "Browser.get" as it was; indexes 1 and 2 write
        // "Default" along with "Yes" or "No".
        if (choice == 0) {
          settings.PutString(kOption, "Browser", "IE");
        } else if (in_range) {
          settings.PutString(kOption, "Browser", "Default");
          settings.PutString(kOption, "Browser.get", control.choices[choice].value);
        }
        break;
      case R::kCacheSwitch:  // written with its combo
      case R::kNone:
        break;
    }
  }
}

// Enabled when every named box is ticked; empty names are skipped, so a control with no enabled_by
// names is always enabled. Example: Alarm.File needs both Alarm.Enable and Alarm.File.Enable.
bool ControlEnabled(const SheetState& state, const SheetControl& control) {
  return std::all_of(std::begin(control.enabled_by), std::end(control.enabled_by),
                     [&](std::string_view box) { return box.empty() || state.Checked(box); });
}

}  // namespace core
