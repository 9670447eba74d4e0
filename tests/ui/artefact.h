// Screenshots that a test keeps for people to look at: a window as it was drawn, saved as PNG
// into the folder named by MELDO_ARTEFACTS (the screenshot test sets it and runs the dialog
// tests on a virtual X server, so that the fonts are the real ones).
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QString>
#include <QWidget>

namespace testing_support {

// How many colours a picture has: a window that shows text and frames has dozens.
inline int Colours(const QPixmap& picture) {
  QImage image = picture.toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

// The window drawn on its own; where that comes out blank on an X server (a web view draws
// on the screen, not into the widget), the screen's pixels of the window.
inline QPixmap Picture(QWidget& window) {
  QPixmap picture = window.grab();
  if (Colours(picture) < 16 && QGuiApplication::platformName() == "xcb" &&
      window.screen() != nullptr) {
    return window.screen()->grabWindow(window.winId());
  }
  return picture;
}

// Draws `window` and, when MELDO_ARTEFACTS names a folder, saves it there as `name`.png.
// Returns false when nothing could be drawn or saved, so the test can say so.
inline bool KeepScreenshot(QWidget& window, const QString& name) {
  QPixmap picture = Picture(window);
  if (picture.isNull()) return false;
  QString folder = qEnvironmentVariable("MELDO_ARTEFACTS");
  if (folder.isEmpty()) return true;
  if (!QDir().mkpath(folder)) return false;
  return picture.save(QDir(folder).filePath(name + ".png"), "PNG");
}

}  // namespace testing_support
