/*
 * Tests for the local message channel that other programs use to reach the running window. Frames
 * are checked first through the reader alone, then through a listening socket that hands kind 1 to
 * `on_status_line` and kind 2 to `on_console_text`. The socket tests send through
 * `SendMessageToRunningProgram` or through raw client connections carrying chosen bytes. Each test
 * function starts with `init`, which points `XDG_RUNTIME_DIR` at a temporary folder so the default
 * socket path lands there. The remaining tests cover one listener per path, replacement of a
 * left-behind file, and the private fallback folder under `TMPDIR`.
 */
#include "ui/message_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/message_frame.h"

namespace {

// Builds an 8-byte frame header (kind, then length) with no text after it, so a test can announce
// a length without sending the bytes. Each value goes out lowest byte first: Header(1, 5) gives 01
// 00 00 00 05 00 00 00.
std::string Header(std::uint32_t kind, std::uint32_t length) {
  std::string bytes;
  for (std::uint32_t value : {kind, length}) {
    // Shifting by 8 * i takes byte i of the value, so for 0x0102 the loop writes 02, 01, 00, 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

mode_t ModeOf(const QString& path) {
  struct stat st;
  // A failed `lstat` reports 0777, so a missing path fails both the "no bits for others" check and
  // the 0700 comparison instead of passing. `lstat` does not follow a link, so a link in the
  // folder's place is inspected as the link itself.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0777;
  return st.st_mode & 0777;
}

}  // namespace

class MessageSocketTest : public QObject {
  Q_OBJECT

  QTemporaryDir runtime_;
  // Each entry prefixes the text with the callback's kind, so one vector records both the order
  // and the channel of every delivery.
  std::vector<std::string> received_;  // "1:text" / "2:text"

  void Wire(ui::MessageSocket& socket) {
    socket.on_status_line = [this](std::string_view text) {
      received_.push_back("1:" + std::string(text));
    };
    socket.on_console_text = [this](std::string_view text) {
      received_.push_back("2:" + std::string(text));
    };
  }

  // Writes `bytes` on a new connection; keeps it open.
  std::unique_ptr<QLocalSocket> Connect(const QString& path, const std::string& bytes) {
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(path);
    // A connection not made within five seconds yields nullptr, and every caller checks for that
    // with QVERIFY before writing more.
    if (!client->waitForConnected(5000)) return nullptr;
    client->write(bytes.data(), static_cast<qint64>(bytes.size()));
    client->waitForBytesWritten(5000);
    return client;
  }

 private Q_SLOTS:
  void init() {
    received_.clear();
    // `init` runs before every test function, so the last test unsetting this variable does not
    // leak into the others.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
  }

  void FramesRoundTripAndBadOnesAreRecognised() {
    struct Case {
      const char* name;
      std::string bytes;
      std::vector<std::string> messages;  // "kind:text" in order
      bool broken;
    } cases[] = {
        {"two frames",
         ui::EncodeMessageFrame(1, "同期開始") + ui::EncodeMessageFrame(2, "a\r\n"),
         {"1:同期開始", "2:a\r\n"},
         false},
        {"empty text", ui::EncodeMessageFrame(2, ""), {"2:"}, false},
        {"C string terminator",
         ui::EncodeMessageFrame(1, std::string("abc\0junk", 8)),
         {"1:abc"},
         false},
        {"unknown kind is still a frame", ui::EncodeMessageFrame(77, "x"), {"77:x"}, false},
        {"not UTF-8 dropped, the next kept",
         ui::EncodeMessageFrame(1, "\xff\xfe") + ui::EncodeMessageFrame(1, "ok"),
         {"1:ok"},
         false},
        {"longest text",
         ui::EncodeMessageFrame(2, std::string(ui::kMaxMessageBytes, 'x')),
         {"2:" + std::string(ui::kMaxMessageBytes, 'x')},
         false},
        {"longer than allowed", Header(1, ui::kMaxMessageBytes + 1) + "x", {}, true},
        {"huge length after a good frame",
         ui::EncodeMessageFrame(1, "first") + Header(2, 0xFFFFFFFF) +
             ui::EncodeMessageFrame(1, "x"),
         {"1:first"},
         true},
        {"cut short", ui::EncodeMessageFrame(1, "whole").substr(0, 10), {}, false},
    };
    // Every case is read twice, once whole and once one byte at a time. The expected messages and
    // the broken flag must match in both readings.
    for (const Case& c : cases) {
      // Whole, and one byte at a time: frames split anywhere read the same.
      for (bool bytewise : {false, true}) {
        ui::MessageFrameReader reader;
        std::vector<std::string> got;
        bool broken = false;
        // `drain` pulls frames until the reader asks for more bytes or reports a broken frame.
        // After a broken frame it stops for this feed, and the bytewise reading keeps feeding the
        // rest.
        auto drain = [&] {
          ui::FramedMessage message;
          for (;;) {
            auto result = reader.Next(&message);
            if (result == ui::MessageFrameReader::Result::kMessage) {
              got.push_back(std::to_string(message.kind) + ":" + message.text);
            } else if (result == ui::MessageFrameReader::Result::kBroken) {
              broken = true;
              return;
            } else if (result == ui::MessageFrameReader::Result::kNeedMore) {
              return;
            }
          }
        };
        if (bytewise) {
          for (char b : c.bytes) {
            reader.Feed(std::string_view(&b, 1));
            drain();
          }
        } else {
          reader.Feed(c.bytes);
          drain();
        }
        QVERIFY2(got == c.messages, c.name);
        QVERIFY2(broken == c.broken, c.name);
        // Nothing piles up behind a broken frame.
        if (broken) QVERIFY2(reader.buffered() == 0, c.name);
      }
    }
  }

  void DeliversStatusLinesAndConsoleTextFromOtherPrograms() {
    ui::MessageSocket socket;
    Wire(socket);
    QVERIFY(socket.Listen());
    // The default name carries the user id, so two users on one machine get separate sockets in
    // the runtime folder.
    const QString expected = runtime_.path() + QStringLiteral("/meldo-%1.sock").arg(::getuid());
    QCOMPARE(socket.path(), expected);
    // Only the user may connect.
    QCOMPARE(ModeOf(expected) & 077, mode_t(0));

    QVERIFY(ui::SendMessageToRunningProgram(ui::kMessageStatusLine, "外部からの状況"));
    QVERIFY(ui::SendMessageToRunningProgram(ui::kMessageConsoleText, "コンソール\r\n"));
    QTRY_COMPARE(received_.size(), size_t(2));
    QCOMPARE(received_[0], std::string("1:外部からの状況"));
    QCOMPARE(received_[1], std::string("2:コンソール\r\n"));
    // Text over `kMaxMessageBytes` is refused by the sender, so it never reaches a listener.
    QVERIFY(!ui::SendMessageToRunningProgram(ui::kMessageConsoleText,
                                             std::string(ui::kMaxMessageBytes + 1, 'x')));
  }

  void DropsUnknownKindsAndEndsConnectionsWithBrokenFrames() {
    ui::MessageSocket socket;
    Wire(socket);
    QVERIFY(socket.Listen());

    // Kind 10, an unknown kind and text that is not UTF-8 are dropped; the connection goes on
    // (the last frame shows that everything before it was read).
    auto client = Connect(
        socket.path(), ui::EncodeMessageFrame(ui::kMessageFlag, "flag") +
                           ui::EncodeMessageFrame(3, "three") + ui::EncodeMessageFrame(0, "zero") +
                           ui::EncodeMessageFrame(1, "\xc3") + ui::EncodeMessageFrame(2, "marker"));
    QVERIFY(client);
    QTRY_COMPARE(received_.size(), size_t(1));
    QCOMPARE(received_[0], std::string("2:marker"));
    // A count of one shows the client's connection outlived the dropped frames.
    QCOMPARE(socket.connection_count(), 1);

    // A frame announcing more than allowed ends its connection at once, without its text.
    auto greedy = Connect(socket.path(), ui::EncodeMessageFrame(1, "before") +
                                             Header(2, ui::kMaxMessageBytes + 1) + "xyz");
    QVERIFY(greedy);
    QTRY_COMPARE(greedy->state(), QLocalSocket::UnconnectedState);
    // Back to one connection means only the greedy client was closed; the first client stays
    // connected.
    QTRY_COMPARE(socket.connection_count(), 1);
    QCOMPARE(received_.size(), size_t(2));
    QCOMPARE(received_[1], std::string("1:before"));

    // A frame cut short by the end of its connection is dropped; the others still work.
    auto cut = Connect(socket.path(), ui::EncodeMessageFrame(1, "never whole").substr(0, 12));
    QVERIFY(cut);
    cut->disconnectFromServer();
    QTRY_COMPARE(socket.connection_count(), 1);
    // The earlier client still delivers after the cut connection ended, so the half frame did not
    // disturb the listener.
    client->write(QByteArray::fromStdString(ui::EncodeMessageFrame(1, "after")));
    QTRY_COMPARE(received_.size(), size_t(3));
    QCOMPARE(received_[2], std::string("1:after"));
  }

  void OneListenerPerPathAndStaleFilesReplaced() {
    const QString path = runtime_.filePath(QStringLiteral("other.sock"));
    {
      ui::MessageSocket first;
      QVERIFY(first.Listen(path));
      ui::MessageSocket second;
      // While the first listener lives, a second `Listen` on the same path fails, and messages
      // keep going to the first.
      QVERIFY(!second.Listen(path));  // a running program keeps its socket
      QVERIFY(ui::SendMessageToRunningProgram(1, "to the first", path));
    }
    // Leaving the scope destroys the listener, which removes the socket file, so a later send
    // finds no one and returns false.
    QVERIFY(!QFile::exists(path));  // removed when the listener goes
    QVERIFY(!ui::SendMessageToRunningProgram(1, "nobody", path));

    // A file left behind by a program that ended without removing it.
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    ui::MessageSocket third;
    Wire(third);
    // An ordinary file at the path, with nothing listening, is replaced and does not block the new
    // listener.
    QVERIFY(third.Listen(path));
    QVERIFY(ui::SendMessageToRunningProgram(2, "to the third", path));
    QTRY_COMPARE(received_.size(), size_t(1));
  }

  void WithoutRuntimeFolderUsesAPrivateFolderOfTheUser() {
    QTemporaryDir temp;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Without a runtime folder the socket goes into a per-user folder under `TMPDIR`, named after
    // the uid like the socket itself.
    const QString folder = temp.path() + QStringLiteral("/meldo-%1").arg(::getuid());
    const QString expected = folder + QStringLiteral("/meldo-%1.sock").arg(::getuid());

    QCOMPARE(ui::DefaultMessageSocketPath(), expected);
    QCOMPARE(ModeOf(folder), mode_t(0700));
    // A folder left open to others is closed again.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    // Each call to `DefaultMessageSocketPath` restores mode 0700 on the folder, not only the call
    // that created it.
    QCOMPARE(ui::DefaultMessageSocketPath(), expected);
    QCOMPARE(ModeOf(folder), mode_t(0700));
    {
      ui::MessageSocket socket;
      QVERIFY(socket.Listen());
      QCOMPARE(socket.path(), expected);
    }

    // A link in the folder's place (someone else's folder, perhaps) is not used.
    QVERIFY(QDir(folder).removeRecursively());
    // With a symbolic link in the folder's place, no path is returned and `Listen` fails.
    QVERIFY(QFile::link(temp.path(), folder));
    QCOMPARE(ui::DefaultMessageSocketPath(), QString());
    ui::MessageSocket refused;
    QVERIFY(!refused.Listen());

    // A runtime folder that is not there is passed over.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.filePath(QStringLiteral("missing"))));
    // The missing runtime folder is passed over, and the fallback still holds the link, so the
    // result stays empty.
    QCOMPARE(ui::DefaultMessageSocketPath(), QString());
    qunsetenv("TMPDIR");
  }
};

QTEST_MAIN(MessageSocketTest)
#include "message_socket_test.moc"
