/*
 * Shows a Qt file dialog for picking an existing WAV file, with a play button over its top edge
 * that plays the current selection through an outside player. The constructor sets up the dialog
 * and reserves room at the top for the button, and resizeEvent centres the button again on every
 * resize. A click goes through start_program into PlaySoundFile, so the starter can be swapped.
 * Choose runs the dialog and returns the first selected path.
 */
#include "ui/sound_file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>

namespace ui {

bool StartDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // All three standard streams go to the null device, so the detached player never reads from or
  // writes into the program's terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

bool PlaySoundFile(const QString& path, const ProgramStarter& start) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  // "aplay" is tried only when "paplay" could not be started; a player that starts and then fails
  // is not replaced.
  for (const char* player : {"paplay", "aplay"}) {
    if (start(QString::fromLatin1(player), {path})) return true;
  }
  return false;
}

SoundFileDialog::SoundFileDialog(const QString& current_path, QWidget* parent)
    : QFileDialog(parent) {
  setObjectName(QStringLiteral("CMyFileDialog"));
  // Our own dialog, so that it can carry the play button.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setNameFilter(QString::fromUtf8("サウンドファイル(*.wav)"));
  setDefaultSuffix(QStringLiteral("wav"));
  // A stale path still gives its folder; only an existing file is also preselected.
  QString folder = current_path.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                       : QFileInfo(current_path).absolutePath();
  setDirectory(folder);
  if (!current_path.isEmpty() && QFileInfo(current_path).isFile()) selectFile(current_path);

  play_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString(), this);
  play_->setObjectName(QStringLiteral("Play"));
  play_->setToolTip(QString::fromUtf8("選んでいるサウンドファイルを一度再生します。"));
  connect(play_, &QPushButton::clicked, this, &SoundFileDialog::Play);
  // Room above the dialog's own controls for the button.
  if (QLayout* grid = layout()) {
    QMargins margins = grid->contentsMargins();
    // The button's height plus 4 matches PlaceButton's 4-pixel top offset, so the button stays
    // clear of the dialog's own controls.
    margins.setTop(margins.top() + play_->sizeHint().height() + 4);
    grid->setContentsMargins(margins);
  }
  PlaceButton();
}

QString SoundFileDialog::Choose(const QString& current_path, QWidget* parent) {
  SoundFileDialog dialog(current_path, parent);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

void SoundFileDialog::resizeEvent(QResizeEvent* event) {
  QFileDialog::resizeEvent(event);
  PlaceButton();
}

void SoundFileDialog::PlaceButton() {
  const QSize size = play_->sizeHint();
  // Centred across the width: in a 600-wide dialog a 40-wide button gets x = (600 - 40) / 2 = 280.
  play_->setGeometry((width() - size.width()) / 2, 4, size.width(), size.height());
}

// With nothing selected, value(0) is empty, which PlaySoundFile rejects.
void SoundFileDialog::Play() { PlaySoundFile(selectedFiles().value(0), start_program); }

}  // namespace ui
