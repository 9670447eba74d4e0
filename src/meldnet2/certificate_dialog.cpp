/*
 * Shows a modal Qt dialog listing certificate subjects and returns the row the user accepted. It
 * first checks that the process has a widget application and gives -1 without one. The Ok button
 * is kept enabled only while a row is current.
 */
#include "meldnet2/certificate_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace meldnet2 {
namespace {

// The length is passed explicitly because a string_view need not end in a NUL.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int ChooseCertificate(const std::vector<std::string>& subjects, std::string_view title,
                      std::string_view text) {
  // Only a program with a window system can ask; a command-line run has none.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return -1;

  // The dialog lives on the stack; the layout, label, list and buttons are its children and are
  // freed with it.
  QDialog dialog;
  dialog.setObjectName(kDialogObjectName);
  dialog.setWindowTitle(FromUtf8(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(FromUtf8(text), &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(kListObjectName);
  for (const std::string& subject : subjects) list->addItem(FromUtf8(subject));
  // Preselecting row 0 makes Ok usable at once; with no subjects the row stays -1 and Ok stays
  // disabled.
  if (!subjects.empty()) list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto update_ok = [list, buttons] {
    buttons->button(QDialogButtonBox::Ok)->setEnabled(list->currentRow() >= 0);
  };
  // Because the dialog is the context object, the connection ends when the dialog is destroyed.
  QObject::connect(list, &QListWidget::currentRowChanged, &dialog, update_ok);
  update_ok();

  // exec runs a nested event loop until Ok, Cancel, a double-click or closing the window. The list
  // is read afterwards while the dialog is still in scope.
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

}  // namespace meldnet2
