// Screenshots that a test keeps for people to look at: a window as it was drawn, saved as PNG
// into the folder named by MELDO_ARTEFACTS (the screenshot test sets it and runs the dialog
// tests on a virtual X server, so that the fonts are the real ones).
#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace testing_support {

// Draws `window` and, when MELDO_ARTEFACTS names a folder, saves it there as `name`.png.
// Returns false when nothing could be drawn or saved, so the test can say so.
inline bool KeepScreenshot(QWidget& window, const QString& name) {
  QPixmap picture = window.grab();
  if (picture.isNull()) return false;
  QString folder = qEnvironmentVariable("MELDO_ARTEFACTS");
  if (folder.isEmpty()) return true;
  if (!QDir().mkpath(folder)) return false;
  return picture.save(QDir(folder).filePath(name + ".png"), "PNG");
}

}  // namespace testing_support
