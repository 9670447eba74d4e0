/*
 * Tests the logic that reacts to system sleep and resume with status lines and a release of
 * Outlook. A suspend outside a run releases at once. A suspend during a run leaves the release
 * pending until the run's end, and the cases show one release even after two suspends. Hooks ties
 * the status line, the running query and the release to events_ and running_, so each case is a
 * list of steps checked against the expected log. Further tests check that PowerWatcher forwards
 * the sleep signal to the logic and that Start fails without a system bus.
 */
#include "ui/power_watcher.h"

#include <QtTest>

class PowerWatcherTest : public QObject {
  Q_OBJECT

  std::vector<std::string> events_;  // "status: ..." and "release"
  // The logic reads this flag through its hook at each call, so toggling it between steps changes
  // what the next call sees.
  bool running_ = false;

  ui::PowerWatcherLogic::Hooks Hooks() {
    return {[this](std::string_view text) { events_.push_back("status: " + std::string(text)); },
            [this] { return running_; }, [this] { events_.push_back("release"); }};
  }

 private Q_SLOTS:
  void init() {
    events_.clear();
    running_ = false;
  }

  void SuspendReleasesOutlookOnlyOutsideARun() {
    using Steps = std::vector<std::string>;
    struct Case {
      const char* name;
      Steps steps;     // "run", "idle", "suspend", "resume", "end"
      Steps expected;  // what the status line and the release saw
    } cases[] = {
        {"idle",
         {"suspend", "resume"},
         {"status: システム待機...", "release", "status: システム復帰..."}},
        {"during a run: at its end",
         {"run", "suspend", "resume", "idle", "end", "end"},
         {"status: システム待機...", "status: システム復帰...", "release"}},
        {"run ends before the resume",
         {"run", "suspend", "idle", "end", "resume"},
         {"status: システム待機...", "release", "status: システム復帰..."}},
        {"a run's end without a suspend releases nothing", {"run", "idle", "end"}, {}},
        {"two suspends in one run, one release",
         {"run", "suspend", "resume", "suspend", "idle", "end"},
         {"status: システム待機...", "status: システム復帰...", "status: システム待機...",
          "release"}},
    };
    for (const Case& c : cases) {
      // QtTest calls init() once per slot, not per loop pass, so each case resets the log and flag
      // by hand.
      init();
      ui::PowerWatcherLogic logic(Hooks());
      for (const std::string& step : c.steps) {
        if (step == "run") running_ = true;
        if (step == "idle") running_ = false;
        if (step == "suspend") logic.Suspending();
        if (step == "resume") logic.Resumed();
        if (step == "end") logic.RunEnded();
      }
      QVERIFY2(events_ == c.expected, c.name);
      // After every case the pending release is used up. In "during a run" the second "end" finds
      // none and adds nothing.
      QVERIFY2(!logic.release_pending(), c.name);
    }
  }

  void SignalSlotDrivesTheLogic() {
    ui::PowerWatcher watcher(Hooks());
    running_ = true;
    // The suspend comes while running_ is set, so only the status line is written and the release
    // stays pending.
    watcher.OnPrepareForSleep(true);
    QVERIFY(watcher.logic().release_pending());
    watcher.OnPrepareForSleep(false);
    running_ = false;
    watcher.RunEnded();
    QVERIFY(events_ == (std::vector<std::string>{"status: システム待機...",
                                                 "status: システム復帰...", "release"}));
  }

  void WithoutSystemBusNothingHappens() {
    // Points the system bus at a socket path that does not exist, so Start cannot connect, returns
    // false and fires no hook.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/meldo-test-bus");
    ui::PowerWatcher watcher(Hooks());
    QVERIFY(!watcher.Start());
    QVERIFY(events_.empty());
  }
};

QTEST_MAIN(PowerWatcherTest)
#include "power_watcher_test.moc"
