#include "ui/message_socket.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace ui {
namespace {

// A folder of the user's: a real folder (not a link), owned by the user. With `make_private`
// it is created when missing and closed to others, so nobody else can place or replace files
// in it.
bool UsableFolder(const QByteArray& path, bool make_private) {
  if (path.isEmpty()) return false;
  if (make_private && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if (make_private && (st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
    return false;
  }
  return true;
}

// True when a program answers on the socket at `path`.
bool SomeoneListens(const QString& path) {
  QLocalSocket probe;
  probe.connectToServer(path, QIODevice::WriteOnly);
  bool answered = probe.waitForConnected(200);
  probe.abort();
  return answered;
}

}  // namespace

MessageSocket::MessageSocket(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &MessageSocket::Accept);
}

MessageSocket::~MessageSocket() {
  // The connections go with the server, after this object's members: they must not call
  // back in here on their way.
  for (auto& entry : readers_) entry.first->disconnect(this);
  // Closing the server removes its socket file.
  server_->close();
}

bool MessageSocket::Listen(const QString& requested) {
  QString path = requested.isEmpty() ? DefaultMessageSocketPath() : requested;
  if (path.isEmpty()) return false;
  if (QFile::exists(path)) {
    if (SomeoneListens(path)) return false;
    QLocalServer::removeServer(path);
  }
  if (!server_->listen(path)) return false;
  // Qt creates the socket with the user's access only; make sure, as it is the only guard
  // when the folder is open to others.
  QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0 ||
      ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0600) != 0)) {
    server_->close();
    return false;
  }
  return true;
}

QString MessageSocket::path() const {
  return server_->isListening() ? server_->fullServerName() : QString();
}

int MessageSocket::connection_count() const { return static_cast<int>(readers_.size()); }

void MessageSocket::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    readers_[socket] = std::make_unique<MessageFrameReader>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      // What is still waiting was sent before the end; a frame cut short is dropped.
      Read(socket);
      readers_.erase(socket);
      socket->deleteLater();
    });
    // Bytes that came with the connection.
    Read(socket);
  }
}

void MessageSocket::Read(QLocalSocket* socket) {
  auto it = readers_.find(socket);
  if (it == readers_.end()) return;
  MessageFrameReader& reader = *it->second;
  QByteArray bytes = socket->readAll();
  reader.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  FramedMessage message;
  for (;;) {
    MessageFrameReader::Result result = reader.Next(&message);
    if (result == MessageFrameReader::Result::kNeedMore) return;
    if (result == MessageFrameReader::Result::kDropped) continue;
    if (result == MessageFrameReader::Result::kBroken) {
      // The stream cannot be followed past a broken frame: end the connection.
      readers_.erase(it);
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
      return;
    }
    if (message.kind == kMessageStatusLine && on_status_line) {
      on_status_line(message.text);
    } else if (message.kind == kMessageConsoleText && on_console_text) {
      on_console_text(message.text);
    }
    // Kind 10 and unknown kinds: dropped.
  }
}

QString DefaultMessageSocketPath() {
  const QString name = QStringLiteral("meldo-%1.sock").arg(::getuid());
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/') && UsableFolder(runtime, false)) {
    return QFile::decodeName(runtime) + QLatin1Char('/') + name;
  }
  QByteArray temp = qgetenv("TMPDIR");
  if (temp.isEmpty() || !temp.startsWith('/')) temp = "/tmp";
  while (temp.size() > 1 && temp.endsWith('/')) temp.chop(1);
  QByteArray folder = temp + "/meldo-" + QByteArray::number(::getuid());
  if (!UsableFolder(folder, true)) return QString();
  return QFile::decodeName(folder) + QLatin1Char('/') + name;
}

bool SendMessageToRunningProgram(std::uint32_t kind, std::string_view text, const QString& path,
                                 int timeout_ms) {
  if (text.size() > kMaxMessageBytes) return false;
  QString target = path.isEmpty() ? DefaultMessageSocketPath() : path;
  if (target.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(target, QIODevice::WriteOnly);
  if (!socket.waitForConnected(timeout_ms)) return false;
  std::string frame = EncodeMessageFrame(kind, text);
  if (socket.write(frame.data(), static_cast<qint64>(frame.size())) !=
      static_cast<qint64>(frame.size())) {
    return false;
  }
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(timeout_ms)) return false;
  }
  socket.disconnectFromServer();
  return true;
}

}  // namespace ui
