// SPDX-License-Identifier: Apache-2.0
// The status bar's progress bar and "Cancel" button, fed the way a running
// operation feeds them; "Cancel" is pressed with the mouse and by its
// mnemonic.
#include <QtTest>

#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include "app/OperationProgress.h"

namespace {
// Checks OperationProgress through real widgets: the Rig shows a main window, hands its status bar
// to the progress object and gives the tests the bar, the button and the message to look at. The
// tests call begin(), then a show call or end() where needed, and compare what the widgets show.
// Cancelling runs the other way, from the button to the cancelRequested signal and a request state
// that the next begin() clears.
struct Rig {
    Rig() : progress(window.statusBar())
    {
        window.resize(640, 200);
        // A child widget counts as visible only while its window is shown, so the isVisible()
        // checks depend on this.
        window.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&window), "window not shown");
    }
    QProgressBar *bar() const { return progress.bar(); }
    QPushButton *cancel() const { return progress.cancelButton(); }
    QString message() const { return window.statusBar()->currentMessage(); }

    // Declared before progress because members are built in this order and progress takes this
    // window's status bar; on destruction progress goes first, while the window still exists.
    QMainWindow window;
    OperationProgress progress;
};
} // namespace

class tst_OperationProgress : public QObject
{
    Q_OBJECT
private slots:
    void hiddenUntilAnOperationBegins()
    {
        Rig rig;
        QVERIFY(!rig.bar()->isVisible());
        QVERIFY(!rig.cancel()->isVisible());
        rig.progress.begin(true);
        QVERIFY(rig.bar()->isVisible());
        QVERIFY(rig.cancel()->isVisible());
        QVERIFY(rig.cancel()->isEnabled());
        rig.progress.end();
        QVERIFY(!rig.bar()->isVisible());
        QVERIFY(!rig.cancel()->isVisible());
        QVERIFY(rig.message().isEmpty());
    }

    // The EEPROM test has its own Cancel; the card reads are too short for one.
    void anOperationWithoutCancelShowsItDisabled()
    {
        Rig rig;
        rig.progress.begin(false);
        QVERIFY(rig.cancel()->isVisible());
        QVERIFY(!rig.cancel()->isEnabled());
    }

    void theBarFollowsWhatTheOperationReports_data()
    {
        QTest::addColumn<QString>("kind");
        // The expected share of the bar; -1 marks the row where no end is known.
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("read: 117 of 468 registers") << "work" << 25 << "25%";
        QTest::newRow("dump half received") << "dump" << 50 << "512 of 1024 bytes";
        QTest::newRow("first pattern, block 16 of 32") << "eeprom1" << 25 << "25%";
        QTest::newRow("second pattern, last block") << "eeprom2" << 100 << "100%";
        QTest::newRow("scan: no end known") << "scan" << -1 << "";
    }
    void theBarFollowsWhatTheOperationReports()
    {
        QFETCH(QString, kind);
        QFETCH(int, percent);
        QFETCH(QString, text);
        Rig rig;
        rig.progress.begin(true);
        if (kind == "work") {
            rig.progress.showWork(117, 468, QStringLiteral("Reading"));
            QCOMPARE(rig.message(), QStringLiteral("Reading"));
        } else if (kind == "dump") {
            rig.progress.showBytes(512, 1024);
        } else if (kind.startsWith("eeprom")) {
            // Blocks count from 0, so 15 is the 16th of 32. Both patterns share one bar, which
            // makes it 16 of 64, or 25%.
            rig.progress.showEepromBlock(0xA5, 15, 32);
            // Block 31 of the second pattern completes the count: 32 + 32 of 64 is 100%.
            if (kind == "eeprom2")
                rig.progress.showEepromBlock(0xFF, 31, 32);
            QVERIFY2(rig.message().startsWith(QStringLiteral("Pattern ")), qPrintable(rig.message()));
        } else {
            rig.progress.showScan(QStringLiteral("Scan COM1, BaudRate=9600"));
            QCOMPARE(rig.message(), QStringLiteral("Scan COM1, BaudRate=9600"));
        }
        // A bar without a known end has a maximum of 0, so the share below cannot be worked out
        // for it.
        if (percent < 0) {
            QCOMPARE(rig.bar()->maximum(), 0); // a moving bar
        } else {
            // Compares the share, not the raw value, so the test does not depend on the unit the
            // bar counts in.
            QCOMPARE(qRound(100.0 * rig.bar()->value() / rig.bar()->maximum()), percent);
            QCOMPARE(rig.bar()->text(), text);
        }
    }

    // One request per operation: the button goes grey until the next one.
    void cancelIsAskedOnceByMouseOrMnemonic_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("mouse") << false;
        QTest::newRow("Alt+C") << true;
    }
    void cancelIsAskedOnceByMouseOrMnemonic()
    {
        QFETCH(bool, byKey);
        Rig rig;
        // Set up before the operation begins, so a signal sent too early would be counted as well.
        QSignalSpy spy(&rig.progress, &OperationProgress::cancelRequested);
        rig.progress.begin(true);
        rig.window.activateWindow();
        // Qt delivers a mnemonic only to the active window, so the key press has to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        if (byKey)
            QTest::keyClick(&rig.window, Qt::Key_C, Qt::AltModifier);
        else
            QTest::mouseClick(rig.cancel(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000); // a mnemonic clicks after a short flash
        QVERIFY(rig.progress.isCancelRequested());
        QVERIFY(!rig.cancel()->isEnabled());
        QVERIFY(rig.message().startsWith(QStringLiteral("Cancelling")));
        rig.progress.showWork(6, 20, QStringLiteral("Reading")); // the message stays
        QVERIFY(rig.message().startsWith(QStringLiteral("Cancelling")));
        // No end() comes before this: begin() alone must enable the button again and clear the
        // earlier request.
        rig.progress.begin(true);
        QVERIFY(rig.cancel()->isEnabled());
        QVERIFY(!rig.progress.isCancelRequested());
    }
};

QTEST_MAIN(tst_OperationProgress)
#include "tst_operation_progress.moc"
