// The file dialog for the reminder sound: WAV files only, the file must exist, and a play
// button at the top lets the user listen to the selected file before choosing it.
#pragma once

#include <QFileDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

namespace ui {

// Starts a program without waiting for it; false when it could not be started.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// Starts `program` detached, its output discarded.
bool StartDetached(const QString& program, const QStringList& arguments);

// Plays the sound file once, without waiting: through "paplay", else "aplay". Nothing happens
// when the file is missing or neither player can be started; a player that finds no sound
// device ends quietly on its own. True when a player was started.
bool PlaySoundFile(const QString& path, const ProgramStarter& start = StartDetached);

class SoundFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Starts in the folder of `current_path`, or in the user's documents folder when it is
  // empty.
  explicit SoundFileDialog(const QString& current_path, QWidget* parent = nullptr);

  QPushButton* play_button() const { return play_; }
  // How the play button starts its player (tests record instead).
  ProgramStarter start_program = StartDetached;

  // Runs the dialog; the chosen path, or empty when cancelled.
  static QString Choose(const QString& current_path, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceButton();
  void Play();

  QPushButton* play_;
};

}  // namespace ui
