/*
 * Shows the store in a read-only window with three tabs; each tab shows a PimTableModel through a
 * sort proxy. Refresh runs from the constructor and from the reload button. It loads the store
 * anew through LoadPimStore and resets all three models. It then updates the window label, the
 * error message, and the tab titles with their row counts. The models keep their own copies of the
 * texts, so nothing of the store stays open between refreshes.
 */
#include "ui/pim_viewer.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "ui/qt_text.h"

namespace ui {
namespace {

// Column widths are measured on this many rows, not on all of a large calendar.
constexpr int kMeasuredRows = 200;

// Indexed in the order AddTable is called (appointments, tasks, contacts); Refresh pairs the views
// with its models in the same order.
const char* const kTabNames[] = {"予定表", "タスク", "連絡先"};

}  // namespace

PimTableModel::PimTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// cells_ is one flat row-major array of rows × titles. Short rows are padded with empty strings
// and cells beyond the titles are dropped. With 6 titles, cell (1, 3) sits at 1 × 6 + 3 = 9.
void PimTableModel::SetTable(const PimTable& table) {
  beginResetModel();
  titles_.clear();
  for (const std::string& title : table.titles) titles_.append(ToQt(title));
  cells_.clear();
  cells_.reserve(table.rows.size() * table.titles.size());
  for (const std::vector<std::string>& row : table.rows) {
    for (size_t column = 0; column < table.titles.size(); ++column) {
      cells_.push_back(column < row.size() ? ToQt(row[column]) : QString());
    }
  }
  rows_ = static_cast<int>(table.rows.size());
  endResetModel();
}

int PimTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int PimTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant PimTableModel::data(const QModelIndex& index, int role) const {
  // The bounds check keeps the flat index inside cells_.
  if (!index.isValid() || index.row() >= rows_ || index.column() >= titles_.size()) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const QString& text = cells_[static_cast<size_t>(index.row()) * titles_.size() +
                               static_cast<size_t>(index.column())];
  // Empty cells give no tooltip, so hovering over a blank cell shows nothing.
  if (role == Qt::ToolTipRole && text.isEmpty()) return {};
  return text;
}

QVariant PimTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= titles_.size()) return {};
  return titles_[section];
}

PimViewer::PimViewer(std::string store_path, const platform::Clock& clock, PimWindowMonths months,
                     QWidget* parent)
    : QWidget(parent, Qt::Window),
      store_path_(std::move(store_path)),
      clock_(clock),
      months_(months),
      appointments_(new PimTableModel(this)),
      tasks_(new PimTableModel(this)),
      contacts_(new PimTableModel(this)),
      tabs_(new QTabWidget(this)),
      window_label_(new QLabel(this)),
      message_label_(new QLabel(this)),
      refresh_button_(new QPushButton(QStringLiteral("再読み込み(&R)"), this)) {
  setWindowTitle(QStringLiteral("PIM ストアの内容 (閲覧のみ)"));
  setObjectName(QStringLiteral("pim-viewer"));
  window_label_->setObjectName(QStringLiteral("pim-window"));
  window_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_label_->setObjectName(QStringLiteral("pim-message"));
  message_label_->setWordWrap(true);
  message_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_label_->setStyleSheet(QStringLiteral("color: #b00020;"));
  message_label_->hide();
  refresh_button_->setObjectName(QStringLiteral("pim-refresh"));
  connect(refresh_button_, &QPushButton::clicked, this, &PimViewer::Refresh);

  AddTable(appointments_, QStringLiteral("pim-appointments"));
  AddTable(tasks_, QStringLiteral("pim-tasks"));
  AddTable(contacts_, QStringLiteral("pim-contacts"));

  auto* top = new QHBoxLayout;
  top->addWidget(window_label_, 1);
  top->addWidget(refresh_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(message_label_);
  layout->addWidget(tabs_, 1);
  resize(900, 560);

  Refresh();
}

QTableView* PimViewer::AddTable(PimTableModel* model, const QString& name) {
  // The proxy sorts the view without touching the model, and it follows the model's resets.
  auto* proxy = new QSortFilterProxyModel(this);
  proxy->setSourceModel(model);
  auto* view = new QTableView(tabs_);
  view->setObjectName(name);
  view->setModel(proxy);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setAlternatingRowColors(true);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  // Column widths are measured on at most kMeasuredRows rows, which keeps resizing cheap for a
  // large calendar.
  view->horizontalHeader()->setResizeContentsPrecision(kMeasuredRows);
  // The store's order until the user picks a column.
  view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view->setSortingEnabled(true);
  // The number of views added so far is the index of this tab's name, so the names follow the
  // order of the calls.
  tabs_->addTab(view, ToQt(kTabNames[views_.size()]));
  views_.push_back(view);
  return view;
}

void PimViewer::Refresh() {
  // LoadPimStore throws nothing. On failure it still gives the window and the empty tables with
  // their titles, so the views keep their columns.
  PimLoad load = LoadPimStore(store_path_, clock_, months_);
  appointments_->SetTable(load.tables.appointments);
  tasks_->SetTable(load.tables.tasks);
  contacts_->SetTable(load.tables.contacts);

  const core::DateSlice& window = load.tables.window;
  window_text_ = QStringLiteral("%1 〜 %2")
                     .arg(ToQt(core::FormatDate(window.start)), ToQt(core::FormatDate(window.end)));
  window_label_->setText(
      QStringLiteral("同期範囲: %1    ストア: %2").arg(window_text_, ToQt(store_path_)));
  message_label_->setText(ToQt(load.message));
  // The message shows only when the load failed; on success the text is empty and the label is
  // hidden.
  message_label_->setVisible(!load.ok);

  const PimTableModel* models[] = {appointments_, tasks_, contacts_};
  for (size_t i = 0; i < views_.size(); ++i) {
    tabs_->setTabText(static_cast<int>(i),
                      QStringLiteral("%1 (%2)").arg(ToQt(kTabNames[i])).arg(models[i]->rowCount()));
    views_[i]->resizeColumnsToContents();
  }
}

// Returns the label's text even while the label is hidden, which is empty after a successful load.
QString PimViewer::message() const { return message_label_->text(); }

QString PimViewer::windowText() const { return window_text_; }

}  // namespace ui
