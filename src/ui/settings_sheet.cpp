/*
 * Builds the settings sheet from core::SheetControls(). Each table entry becomes a widget on its
 * page, named after the entry, so Show, State and UpdateEnabled find it again with findChild
 * instead of keeping pointers. The constructor builds the pages, loads the stored state through
 * core::ReadSheet and shows it. Every check box toggle then recomputes the enabled controls from
 * the current State(). OK gathers State() together with the kept set and hands it to
 * core::WriteSheet; the buttons and the help go through the hooks and the host.
 */
#include "ui/settings_sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/app_strings.h"
#include "core/forced_exit.h"
#include "core/sync_engine.h"
#include "ui/help_page.h"
#include "ui/qt_text.h"
#include "ui/sound_file_dialog.h"

namespace ui {
namespace {

using core::ControlType;
using core::SheetControl;

// One table entry yields several radio buttons, each named "<name>.<index>"; for example, name "A"
// and index 2 give "A.2". Show and State look the radios up by these names.
QString RadioName(std::string_view name, size_t index) {
  return ToQt(name) + QLatin1Char('.') + QString::number(index);
}

}  // namespace

SettingsSheet::SettingsSheet(core::Host& host, const core::SettingsStore& settings, QWidget* parent)
    : QDialog(parent), host_(host), settings_(settings) {
  setObjectName(QStringLiteral("CPropSheet"));
  setWindowTitle(QString::fromUtf8("設定"));
  // This is the default picker, and a caller can replace it after construction.
  choose_sound_file = [this](const QString& current) {
    return SoundFileDialog::Choose(current, this);
  };
  Build();
  const core::SheetState state = core::ReadSheet(settings_);
  // kept_ is filled before Show. Qt emits activated only on user interaction, so showing the
  // stored choices erases nothing from kept_.
  kept_ = state.kept;
  Show(state);
  // Show triggers UpdateEnabled through toggled only for check boxes whose state actually changes;
  // this call covers the case where none changed.
  UpdateEnabled();
}

void SettingsSheet::Build() {
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  // The first five pages come from the table; kSheetPages[5] names the version page, which is
  // built by hand below.
  for (int page = 0; page < 5; ++page) {
    pages_->addTab(BuildPage(page), ToQt(core::kSheetPages[page]));
  }
  pages_->addTab(BuildVersionPage(), ToQt(core::kSheetPages[5]));
  layout->addWidget(pages_);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Help)->setText(QString::fromUtf8("ヘルプ"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsSheet::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &SettingsSheet::Help);
  layout->addWidget(buttons);
}

QWidget* SettingsSheet::BuildPage(int page) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("CPropPage%1").arg(page + 1));
  auto* page_layout = new QVBoxLayout(widget);
  QVBoxLayout* column = page_layout;
  QHBoxLayout* row = nullptr;
  std::string_view group;
  for (const SheetControl& control : core::SheetControls()) {
    if (control.page != page) continue;
    // A change of group opens a new group box, or returns to the page itself for an empty group
    // name. It also drops the current row, so the next control starts a new line.
    if (control.group != group || row == nullptr) {
      if (control.group != group) {
        group = control.group;
        if (group.empty()) {
          column = page_layout;
        } else {
          auto* box = new QGroupBox(ToQt(group), widget);
          column = new QVBoxLayout(box);
          page_layout->addWidget(box);
        }
        row = nullptr;
      }
    }
    // beside_previous puts a control on the same row as the entry before it, but only while that
    // row is still open. After a group change or a radio entry a new row starts anyway.
    if (row == nullptr || !control.beside_previous) {
      row = new QHBoxLayout;
      column->addLayout(row);
    }
    const QString name = ToQt(control.name);
    const QString tooltip = ToQt(control.tooltip);
    QWidget* made = nullptr;
    switch (control.type) {
      case ControlType::kCheck: {
        auto* box = new QCheckBox(ToQt(control.text), widget);
        connect(box, &QCheckBox::toggled, this, &SettingsSheet::UpdateEnabled);
        made = box;
        break;
      }
      case ControlType::kCombo: {
        auto* combo = new QComboBox(widget);
        for (const core::SheetChoice& choice : control.choices) combo->addItem(ToQt(choice.text));
        // A choice the user picks replaces a kept value, even the fallback.
        connect(combo, &QComboBox::activated, this,
                [this, key = std::string(control.name)] { kept_.erase(key); });
        // The caption becomes a buddy label placed before the combo. It is named "<name>.label" so
        // that UpdateEnabled can enable and disable it together with the combo.
        if (!control.text.empty()) {
          auto* label = new QLabel(ToQt(control.text), widget);
          label->setBuddy(combo);
          label->setToolTip(tooltip);
          label->setObjectName(name + QStringLiteral(".label"));
          row->addWidget(label);
        }
        made = combo;
        break;
      }
      case ControlType::kText:
        made = new QLineEdit(widget);
        break;
      case ControlType::kButton: {
        auto* button = new QPushButton(ToQt(control.text), widget);
        connect(button, &QPushButton::clicked, this,
                [this, name = control.name] { OnButton(name); });
        made = button;
        break;
      }
      // The radios go straight into the column, one per line. Each gets its choice's tooltip, or
      // the entry's tooltip when the choice has none. The QButtonGroup, owned by the page widget,
      // keeps them exclusive. The entry skips the common naming below, since no single widget
      // carries its name, and it clears row so the next entry starts a new line.
      case ControlType::kRadio: {
        auto* group_of_radios = new QButtonGroup(widget);
        for (size_t i = 0; i < control.choices.size(); ++i) {
          auto* radio = new QRadioButton(ToQt(control.choices[i].text), widget);
          radio->setObjectName(RadioName(control.name, i));
          radio->setToolTip(control.choices[i].tooltip.empty() ? tooltip
                                                               : ToQt(control.choices[i].tooltip));
          group_of_radios->addButton(radio, static_cast<int>(i));
          column->addWidget(radio);
        }
        row = nullptr;
        continue;
      }
    }
    // Every other type reaches this point with made set and row open.
    made->setObjectName(name);
    made->setToolTip(tooltip);
    row->addWidget(made);
  }
  // The stretch keeps the controls packed at the top of the page.
  page_layout->addStretch();
  return widget;
}

QWidget* SettingsSheet::BuildVersionPage() {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("CPropPage6"));
  auto* layout = new QVBoxLayout(widget);
  auto* text = new QLabel(
      ToQt(core::kApplicationTitle) + QStringLiteral("\n\nVersion ") + ToQt(core::ProgramVersion()),
      widget);
  text->setObjectName(QStringLiteral("Version"));
  text->setToolTip(QString::fromUtf8("このプログラムの名前とバージョンです。"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  layout->addStretch();
  return widget;
}

// Searches the sheet's whole widget tree by object name, so it finds controls on any page.
QWidget* SettingsSheet::control(std::string_view name) const {
  return findChild<QWidget*>(ToQt(name));
}

void SettingsSheet::Show(const core::SheetState& state) {
  for (const SheetControl& control : core::SheetControls()) {
    switch (control.type) {
      case ControlType::kCheck:
        // Every lookup is skipped when no widget of that type has the name.
        if (auto* box = findChild<QCheckBox*>(ToQt(control.name))) {
          box->setChecked(state.Checked(control.name));
        }
        break;
      case ControlType::kCombo:
        if (auto* combo = findChild<QComboBox*>(ToQt(control.name))) {
          combo->setCurrentIndex(state.Choice(control.name));
        }
        break;
      case ControlType::kText:
        if (auto* edit = findChild<QLineEdit*>(ToQt(control.name))) {
          auto it = state.texts.find(control.name);
          // A text with no stored value shows as empty.
          edit->setText(it == state.texts.end() ? QString() : ToQt(it->second));
        }
        break;
      case ControlType::kRadio:
        // Only the radio of the stored choice is checked, and the button group unchecks the
        // others. If no radio has that index, nothing changes.
        if (auto* radio =
                findChild<QRadioButton*>(RadioName(control.name, state.Choice(control.name)))) {
          radio->setChecked(true);
        }
        break;
      case ControlType::kButton:
        break;
    }
  }
}

// Reads the widgets back into a SheetState. A radio entry with no checked radio gets no entry in
// choices.
core::SheetState SettingsSheet::State() const {
  core::SheetState state;
  for (const SheetControl& control : core::SheetControls()) {
    const std::string name(control.name);
    switch (control.type) {
      case ControlType::kCheck:
        if (auto* box = findChild<QCheckBox*>(ToQt(name))) state.checks[name] = box->isChecked();
        break;
      case ControlType::kCombo:
        if (auto* combo = findChild<QComboBox*>(ToQt(name))) {
          state.choices[name] = combo->currentIndex();
        }
        break;
      case ControlType::kText:
        if (auto* edit = findChild<QLineEdit*>(ToQt(name)))
          state.texts[name] = FromQt(edit->text());
        break;
      case ControlType::kRadio:
        for (size_t i = 0; i < control.choices.size(); ++i) {
          auto* radio = findChild<QRadioButton*>(RadioName(name, i));
          if (radio != nullptr && radio->isChecked()) state.choices[name] = static_cast<int>(i);
        }
        break;
      case ControlType::kButton:
        break;
    }
  }
  // The kept set travels with the state, so WriteSheet learns which combos the user has not picked
  // from.
  state.kept = kept_;
  return state;
}

void SettingsSheet::UpdateEnabled() {
  // The state is rebuilt from the widgets on every toggle, so ControlEnabled sees values the user
  // has changed but not yet saved.
  const core::SheetState state = State();
  for (const SheetControl& control : core::SheetControls()) {
    const bool enabled = core::ControlEnabled(state, control);
    if (QWidget* widget = this->control(control.name)) widget->setEnabled(enabled);
    // Only combos with a caption have a label; for all other entries this lookup finds nothing.
    if (auto* label = findChild<QLabel*>(ToQt(control.name) + QStringLiteral(".label"))) {
      label->setEnabled(enabled);
    }
  }
}

// Dispatches by entry name; a name that is not listed does nothing. The browse branch replaces the
// Alarm.File text only when a path comes back, so a cancelled choice leaves the field as it was.
void SettingsSheet::OnButton(std::string_view name) {
  if (name == "Restore") {
    if (open_restore) open_restore();
  } else if (name == "Alarm.File.Browse") {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("Alarm.File"));
    const QString chosen = choose_sound_file ? choose_sound_file(edit->text()) : QString();
    if (!chosen.isEmpty()) edit->setText(chosen);
  } else if (name == "EndOutlook") {
    // Both end buttons use the end_processes hook, which a caller can swap before the buttons are
    // pressed.
    core::RunEndOutlook(host_, end_processes);
  } else if (name == "EndActiveSync") {
    core::RunEndActiveSync(host_, end_processes);
  }
}

void SettingsSheet::Help() {
  host_.StatusLine("ヘルプを表示...");
  // A hook that is not set and a hook that returns false both lead to the same message.
  if (!open_help || !open_help()) {
    host_.ShowMessageBox(kHelpMissingText, core::kApplicationTitle,
                         core::mb::kOk | core::mb::kIconExclamation);
  }
}

void SettingsSheet::accept() {
  // OK writes before closing; Cancel goes to reject() and never reaches WriteSheet.
  core::WriteSheet(settings_, State());
  QDialog::accept();
}

}  // namespace ui
