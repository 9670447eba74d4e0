// The PIM store viewer: what each table shows of a store written through the Outlook
// interfaces, the sync window of the calendar, the refresh, and stores that cannot be read.
#include "ui/pim_viewer.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>

#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "outlook/outlook.h"
#include "platform/clock.h"

using outlook::DateTime;

namespace {

// Wednesday 2024-05-15 12:00 in Tokyo.
platform::TimePoint Today() { return platform::FromLocalTime({2024, 5, 15, 12, 0, 0}); }

// Each row as "cell|cell|...", so a difference shows the whole row.
QStringList Rows(const QAbstractItemModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
      cells << model.data(model.index(row, column)).toString();
    }
    rows << cells.join('|');
  }
  return rows;
}

QStringList Titles(const QAbstractItemModel& model) {
  QStringList titles;
  for (int column = 0; column < model.columnCount(); ++column) {
    titles << model.headerData(column, Qt::Horizontal).toString();
  }
  return titles;
}

// The subject column of the calendar table.
QStringList Subjects(const QAbstractItemModel& model) {
  QStringList subjects;
  for (int row = 0; row < model.rowCount(); ++row) {
    subjects << model.data(model.index(row, 3)).toString();
  }
  return subjects;
}

template <class T>
std::shared_ptr<T> Create(outlook::Application& app, int type) {
  auto item = std::dynamic_pointer_cast<T>(app.CreateItem(type));
  if (!item) throw std::runtime_error("the store made an item of another type");
  return item;
}

std::shared_ptr<outlook::AppointmentItem> Appointment(outlook::Application& app,
                                                      const std::string& subject,
                                                      const DateTime& start, const DateTime& end,
                                                      bool all_day = false,
                                                      const std::string& location = "") {
  auto item = Create<outlook::AppointmentItem>(app, outlook::kAppointmentItem);
  item->SetSubject(subject);
  item->SetAllDayEvent(all_day);
  item->SetStart(start);
  item->SetEnd(end);
  item->SetLocation(location);
  item->Save();
  return item;
}

// A weekly series on the weekdays of `mask`, from `start` until `last_day` (none: no end).
void WeeklySeries(outlook::Application& app, const std::string& subject, const DateTime& start,
                  const DateTime& end, int mask, const DateTime& last_day = outlook::kNoEndDate) {
  auto item = Appointment(app, subject, start, end);
  auto pattern = item->GetRecurrencePattern();
  pattern->SetDayOfWeekMask(mask);
  pattern->SetPatternEndDate(last_day);
  item->Save();
}

void Task(outlook::Application& app, const std::string& subject, const DateTime& due, bool complete,
          int importance) {
  auto task = Create<outlook::TaskItem>(app, outlook::kTaskItem);
  task->SetSubject(subject);
  task->SetDueDate(due);
  task->SetComplete(complete);
  task->SetImportance(importance);
  task->Save();
}

constexpr int kMonday = 1 << 1;
constexpr int kWednesday = 1 << 3;

}  // namespace

class PimViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_ = std::make_unique<testing_support::TempFolder>();
    path_ = folder_->path() + "store.db";
  }
  void cleanup() { folder_.reset(); }

  void showsEachFolderAsItsTable();
  void calendarFollowsTheSyncWindow();
  void refreshReadsTheStoreAgain();
  void storeThatCannotBeReadIsSaidInTheWindow();
  void recurrenceTexts_data();
  void recurrenceTexts();

 private:
  // Fills the store: appointments in, before and after the window, two series, an all-day
  // item; tasks with a note among them; contacts with a distribution list among them.
  void FillStore() {
    auto app = outlook::localstore::OpenLocalStore(path_, clock_);
    Appointment(*app, "打ち合わせ", {2024, 5, 20, 10, 0, 0}, {2024, 5, 20, 11, 30, 0}, false,
                "会議室A");
    Appointment(*app, "創立記念日", {2024, 6, 1}, {2024, 6, 3}, true);
    Appointment(*app, "初日", {2024, 2, 14, 9, 0, 0}, {2024, 2, 14, 10, 0, 0});
    Appointment(*app, "前日", {2024, 2, 13, 23, 0, 0}, {2024, 2, 14, 0, 30, 0});
    Appointment(*app, "秋の出張", {2024, 9, 10, 9, 0, 0}, {2024, 9, 10, 18, 0, 0});
    WeeklySeries(*app, "朝会", {2024, 5, 6, 9, 0, 0}, {2024, 5, 6, 9, 30, 0}, kMonday | kWednesday);
    WeeklySeries(*app, "週報", {2024, 1, 8, 17, 0, 0}, {2024, 1, 8, 17, 30, 0}, kMonday);
    WeeklySeries(*app, "終わった連載", {2023, 10, 2, 10, 0, 0}, {2023, 10, 2, 11, 0, 0}, kMonday,
                 {2023, 12, 25});

    Task(*app, "報告書", {2024, 5, 31}, false, 2);
    Task(*app, "経費精算", outlook::kNoDate, true, 0);
    auto note = app->CreateItem(outlook::kNoteItem);
    note->SetSubject("メモ");
    note->Save();

    auto yamada = Create<outlook::ContactItem>(*app, outlook::kContactItem);
    yamada->SetLastName("山田");
    yamada->SetFirstName("太郎");
    yamada->SetYomiLastName("ヤマダ");
    yamada->SetYomiFirstName("タロウ");
    yamada->SetJobTitle("課長");
    yamada->SetEmail1Address("taro@example.com");
    yamada->SetBusinessTelephoneNumber("03-1234-5678");
    yamada->SetHomeTelephoneNumber("090-0000-0000");
    yamada->Save();
    auto suzuki = Create<outlook::ContactItem>(*app, outlook::kContactItem);
    suzuki->SetLastName("鈴木");
    suzuki->SetHomeTelephoneNumber("045-111-2222");
    suzuki->Save();
    auto list = app->CreateItem(outlook::kDistributionListItem);
    list->SetSubject("全員");
    list->Save();
  }

  platform::FixedClock clock_{Today()};
  std::unique_ptr<testing_support::TempFolder> folder_;
  std::string path_;
};

void PimViewerTest::showsEachFolderAsItsTable() {
  FillStore();
  ui::PimViewer viewer(path_, clock_);

  QVERIFY(viewer.message().isEmpty());
  QCOMPARE(Titles(*viewer.appointments()),
           QStringList({"開始", "終了", "終日", "件名", "場所", "定期"}));
  QCOMPARE(Titles(*viewer.tasks()), QStringList({"件名", "期限", "完了", "重要度"}));
  QCOMPARE(Titles(*viewer.contacts()), QStringList({"氏名", "よみ", "役職", "電子メール", "電話"}));

  // By start; a series once, at its first start; an all-day item by its days, the last one
  // being the day before its end at midnight.
  QCOMPARE(Rows(*viewer.appointments()),
           QStringList({
               "2024-01-08 17:00|2024-01-08 17:30||週報||毎週 月",
               "2024-02-14 09:00|2024-02-14 10:00||初日||",
               "2024-05-06 09:00|2024-05-06 09:30||朝会||毎週 月・水",
               "2024-05-20 10:00|2024-05-20 11:30||打ち合わせ|会議室A|",
               "2024-06-01|2024-06-02|○|創立記念日||",
           }));
  // No note among the tasks, no distribution list among the contacts; the business number
  // before the home number.
  QCOMPARE(Rows(*viewer.tasks()), QStringList({"報告書|2024-05-31||高", "経費精算||○|低"}));
  QCOMPARE(Rows(*viewer.contacts()),
           QStringList({"山田 太郎|ヤマダ タロウ|課長|taro@example.com|03-1234-5678",
                        "鈴木||||045-111-2222"}));

  auto* tabs = viewer.findChild<QTabWidget*>();
  QVERIFY(tabs);
  QCOMPARE(tabs->count(), 3);
  QCOMPARE(tabs->tabText(0), QString("予定表 (5)"));
  QCOMPARE(tabs->tabText(1), QString("タスク (2)"));
  QCOMPARE(tabs->tabText(2), QString("連絡先 (2)"));
}

void PimViewerTest::calendarFollowsTheSyncWindow() {
  FillStore();
  // Three months each way from 2024-05-15: from the day before 02-15 to 08-15.
  ui::PimViewer viewer(path_, clock_);
  QCOMPARE(viewer.windowText(), QString("2024-02-14 〜 2024-08-15"));

  // One month each way: the item on 02-14 drops out, the series that runs on stays.
  viewer.SetWindowMonths({1, 1});
  viewer.Refresh();
  QCOMPARE(viewer.windowText(), QString("2024-04-14 〜 2024-06-15"));
  QCOMPARE(Subjects(*viewer.appointments()),
           QStringList({"週報", "朝会", "打ち合わせ", "創立記念日"}));

  // The window moves with today.
  clock_.Set(platform::FromLocalTime({2024, 9, 1, 8, 0, 0}));
  viewer.Refresh();
  QCOMPARE(viewer.windowText(), QString("2024-07-31 〜 2024-10-01"));
  // Series without end run into every later window; the ended one never comes back.
  QCOMPARE(Subjects(*viewer.appointments()), QStringList({"週報", "朝会", "秋の出張"}));
}

void PimViewerTest::refreshReadsTheStoreAgain() {
  FillStore();
  ui::PimViewer viewer(path_, clock_);
  QCOMPARE(viewer.tasks()->rowCount(), 2);

  {
    auto app = outlook::localstore::OpenLocalStore(path_, clock_);
    Task(*app, "新しい仕事", {2024, 6, 10}, false, 1);
  }
  // Nothing changes until the user asks.
  QCOMPARE(viewer.tasks()->rowCount(), 2);
  auto* refresh = viewer.findChild<QPushButton*>("pim-refresh");
  QVERIFY(refresh);
  QTest::mouseClick(refresh, Qt::LeftButton);
  QCOMPARE(Rows(*viewer.tasks()).value(2), QString("新しい仕事|2024-06-10||標準"));
  QCOMPARE(viewer.findChild<QTabWidget*>()->tabText(1), QString("タスク (3)"));

  // A store that goes away empties the tables and says so.
  std::filesystem::rename(path_, path_ + ".moved");
  QTest::mouseClick(refresh, Qt::LeftButton);
  QCOMPARE(viewer.tasks()->rowCount(), 0);
  QCOMPARE(viewer.appointments()->rowCount(), 0);
  QVERIFY(viewer.message().contains(QString::fromStdString(path_)));
}

void PimViewerTest::storeThatCannotBeReadIsSaidInTheWindow() {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file at all
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"empty", ""},
                        Case{"not a store", "これはストアではない\n"}}) {
    const std::string path = folder_->path() + c.name + ".db";
    if (c.content) testing_support::WriteFile(path, c.content);

    ui::PimViewer viewer(path, clock_);
    viewer.show();
    QVERIFY2(viewer.message().contains(QString::fromStdString(path)), c.name);
    auto* label = viewer.findChild<QLabel*>("pim-message");
    QVERIFY2(label && label->isVisible(), c.name);
    QCOMPARE(viewer.appointments()->rowCount(), 0);
    QCOMPARE(viewer.tasks()->rowCount(), 0);
    QCOMPARE(viewer.contacts()->rowCount(), 0);
    // The titles stay, so the window still reads as what it is.
    QCOMPARE(viewer.appointments()->columnCount(), 6);
    // Looking never makes or changes a store.
    if (c.content) {
      QCOMPARE(testing_support::ReadFile(path), std::string(c.content));
    } else {
      QVERIFY2(!std::filesystem::exists(path), c.name);
    }
  }
}

void PimViewerTest::recurrenceTexts_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("interval");
  QTest::addColumn<int>("mask");
  QTest::addColumn<QString>("text");
  QTest::newRow("daily") << outlook::kRecursDaily << 1 << 0 << "毎日";
  QTest::newRow("every third day") << outlook::kRecursDaily << 3 << 0 << "3日ごと";
  QTest::newRow("every other week")
      << outlook::kRecursWeekly << 2 << (1 << 2 | 1 << 4) << "2週ごと 火・木";
  QTest::newRow("weekend") << outlook::kRecursWeekly << 1 << (1 << 0 | 1 << 6) << "毎週 日・土";
  QTest::newRow("nth weekday") << outlook::kRecursMonthNth << 1 << (1 << 5) << "毎月";
  QTest::newRow("quarterly") << outlook::kRecursMonthly << 3 << 0 << "3か月ごと";
  // Yearly intervals count months.
  QTest::newRow("yearly") << outlook::kRecursYearly << 12 << 0 << "毎年";
  QTest::newRow("every other year") << outlook::kRecursYearNth << 24 << 0 << "2年ごと";
}

void PimViewerTest::recurrenceTexts() {
  QFETCH(int, type);
  QFETCH(int, interval);
  QFETCH(int, mask);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(ui::RecurrenceText(type, interval, mask)), text);
}

QTEST_MAIN(PimViewerTest)
#include "pim_viewer_test.moc"
