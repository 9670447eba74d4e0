// The read-only viewer of the local PIM store ("button-outlook" on Linux): the calendar items
// of the sync window, the tasks and the contacts, one table each, so a user can see what the
// sync wrote. The store is read once per refresh into plain texts; the views never touch an
// item while they paint, and nothing stays open between refreshes.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "ui/pim_models.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace ui {

// One PimTable as an item model: display texts only, nothing editable.
class PimTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit PimTableModel(QObject* parent = nullptr);

  // Replaces titles and rows (the texts are converted here, once).
  void SetTable(const PimTable& table);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QStringList titles_;
  std::vector<QString> cells_;  // row by row
  int rows_ = 0;
};

class PimViewer : public QWidget {
  Q_OBJECT

 public:
  // Reads the store at `store_path` at once. `clock` gives today for the sync window and must
  // outlive the viewer. A store that is missing or cannot be read leaves the tables empty and
  // says why in the window.
  PimViewer(std::string store_path, const platform::Clock& clock, PimWindowMonths months = {},
            QWidget* parent = nullptr);

  // Reads the store again (the "再読み込み" button); the months take effect from here on.
  void Refresh();
  void SetWindowMonths(PimWindowMonths months) { months_ = months; }

  // The source models of the three tables (the views sort through proxies of their own).
  PimTableModel* appointments() const { return appointments_; }
  PimTableModel* tasks() const { return tasks_; }
  PimTableModel* contacts() const { return contacts_; }
  // Why the store could not be read; empty after a good read.
  QString message() const;
  // The days of the calendar table, e.g. "2024-02-29 〜 2024-09-01".
  QString windowText() const;

 private:
  QTableView* AddTable(PimTableModel* model, const QString& name);

  std::string store_path_;
  const platform::Clock& clock_;
  PimWindowMonths months_;

  PimTableModel* appointments_;
  PimTableModel* tasks_;
  PimTableModel* contacts_;
  QTabWidget* tabs_;
  std::vector<QTableView*> views_;
  QString window_text_;
  QLabel* window_label_;
  QLabel* message_label_;
  QPushButton* refresh_button_;
};

}  // namespace ui
