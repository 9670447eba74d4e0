// The program's local message socket: other programs of the same user (scripts, the
// command-line runner) write status lines and console text into the running program's log
// console through it. One socket per user, in $XDG_RUNTIME_DIR, reachable by the user only;
// each message is one frame of message_frame.h.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "ui/message_frame.h"

class QLocalServer;
class QLocalSocket;

namespace ui {

class MessageSocket : public QObject {
  Q_OBJECT

 public:
  explicit MessageSocket(QObject* parent = nullptr);
  ~MessageSocket() override;

  // Starts listening at `path` (DefaultMessageSocketPath() when empty). A socket file left
  // by an ended program is replaced; one that a running program answers on is not (false).
  // False also when the folder cannot be made private or the socket not created. The socket
  // file is removed when this object goes.
  bool Listen(const QString& path = QString());
  // The path listened at, empty before Listen succeeded.
  QString path() const;
  // Open connections (for tests: a broken frame closes its connection).
  int connection_count() const;

  // Kind 1: a status line (hand it to core::Log::StatusLine, which adds the timestamp).
  std::function<void(std::string_view text)> on_status_line;
  // Kind 2: console text without timestamp (core::Log::ConsoleText).
  std::function<void(std::string_view text)> on_console_text;

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  QLocalServer* server_;
  // The frames read so far on each open connection.
  std::map<QLocalSocket*, std::unique_ptr<MessageFrameReader>> readers_;
};

// The per-user socket path: "meldo-<uid>.sock" in $XDG_RUNTIME_DIR when that is an existing
// folder of the user's, else in "<TMPDIR or /tmp>/meldo-<uid>/". The folder is created with
// mode 0700 when missing; empty when it exists but belongs to another user or is open to
// others and cannot be closed.
QString DefaultMessageSocketPath();

// Sends one message to the program listening at `path` (DefaultMessageSocketPath() when
// empty) and waits until it is written. False when no program listens, the text is longer
// than kMaxMessageBytes or the write does not finish within `timeout_ms`.
bool SendMessageToRunningProgram(std::uint32_t kind, std::string_view text,
                                 const QString& path = QString(), int timeout_ms = 2000);

}  // namespace ui
