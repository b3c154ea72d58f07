// SPDX-License-Identifier: Apache-2.0
// The one wait of the core, and the count-down that steps through it: what
// ends a wait, and that events run inside it.
#include <QtTest>

#include "base/EventWait.h"
#include "base/clsTimeout.h"

class tst_EventWait : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endsWhenConditionHolds();
    void endsAtDeadline();
    void eventsRunDuringWait();
    void timeoutCountsDownAcrossWrap();
    void waitTimeoutLetsTimersRun();
};

void tst_EventWait::endsWhenConditionHolds()
{
    QObject receiver;
    bool bArrived = false;
    // A queued notification, as a port or the HID library delivers one.
    QMetaObject::invokeMethod(&receiver, [&] { bArrived = true; }, Qt::QueuedConnection);
    EventWait wait(5000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(wait.Run([&] { return bArrived; }), EventWait::End::Condition);
    QVERIFY(clock.elapsed() < 4000);
}

void tst_EventWait::endsAtDeadline()
{
    EventWait wait(60);
    int checks = 0;
    QCOMPARE(wait.Run([&] { ++checks; return false; }), EventWait::End::Deadline);
    QCOMPARE(wait.Remaining(), 0);
    QVERIFY(checks >= 1);
    // A condition that moves the deadline keeps the wait going.
    EventWait moved(30);
    int extensions = 0;
    QCOMPARE(moved.Run([&] {
        if (extensions < 2 && moved.Remaining() < 10) {
            ++extensions;
            moved.setDeadline(30);
        }
        return false;
    }),
             EventWait::End::Deadline);
    QCOMPARE(extensions, 2);
}

void tst_EventWait::eventsRunDuringWait()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    EventWait::Sleep(300);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void tst_EventWait::timeoutCountsDownAcrossWrap()
{
    quint32 now = 0xFFFFFFF0u;
    clsTimeout fresh([&] { return now; });
    QVERIFY(fresh.IsTimeout()); // nothing remains until a length is set

    clsTimeout t([&] { return now; });
    t.setTimeout(50);
    now += 30; // across the wrap of the counter
    QVERIFY(!t.IsTimeout());
    QCOMPARE(t.Remaining(), 20);
    now += 25;
    QVERIFY(t.IsTimeout());
    t.Reset();
    QCOMPARE(t.Remaining(), 50);
}

void tst_EventWait::waitTimeoutLetsTimersRun()
{
    // Every step of a count-down lets events run: a 10 ms timer keeps firing
    // through a 300 ms loop instead of once every 200 ms.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    clsTimeout t;
    t.setTimeout(300);
    while (!t.WaitTimeout(false)) {
    }
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(tst_EventWait)
#include "tst_eventwait.moc"
