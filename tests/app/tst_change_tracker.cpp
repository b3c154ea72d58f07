// SPDX-License-Identifier: Apache-2.0
// The marks of unwritten changes: a small window with two pages, a choice on
// the first and a check box on the second, read into a record the way the
// main window's pages are. The controls are changed by keys and clicks.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ChangeTracker.h"

namespace {
// Longest time in milliseconds that a polled check waits for the tracker to notice an edit; the
// check goes on as soon as its condition holds. Edits are polled for, while checks after
// setBaseline and writeStopped are plain comparisons, so those two calls have to update the marks
// before they return.
constexpr int kWait = 5000;

// Stands in for the main window's pages. snapshot() turns the controls into a ReaderSettings
// record, which the tests use both as the baseline and as the current state that the tracker
// compares with it.
struct PagesWindow : QWidget {
    PagesWindow()
    {
        // Qt shows its modified marker at "[*]". Without the placeholder, setWindowModified prints
        // a warning and the title shows no change.
        setWindowTitle(QStringLiteral("Pages[*]"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(tabs);
        layout->addWidget(count);
        auto *misc = new QWidget;
        auto *miscLayout = new QVBoxLayout(misc);
        miscLayout->addWidget(lblBaudRate);
        miscLayout->addWidget(cboBaudRate);
        miscLayout->addWidget(lstTable);
        auto *format = new QWidget;
        (new QVBoxLayout(format))->addWidget(chkCardType);
        tabs->addTab(misc, QStringLiteral("MISC"));
        tabs->addTab(format, QStringLiteral("Format"));
        for (int rate : {9600, 19200})
            cboBaudRate->addItem(QString::number(rate), rate);
        // Starts at 19200, so that picking index 0 is a real change to 9600. The tool tip checks
        // below rely on these two values.
        cboBaudRate->setCurrentIndex(1);
    }

    // The pages as a record; none while the choice has no selection.
    std::optional<ReaderSettings> snapshot() const
    {
        // With no selection currentData() is invalid and toInt() would give 0, which would be
        // compared as if it were a baud rate.
        if (cboBaudRate->currentIndex() < 0)
            return std::nullopt;
        ReaderSettings settings;
        settings.Baudrate = cboBaudRate->currentData().toInt();
        settings.DisplayCardType = chkCardType->isChecked();
        // Row i fills entry i, and rows past the sixteenth are left out. Entries without a row
        // keep their defaults, so removing an added row gives a record equal to the one before it.
        for (int i = 0; i < lstTable->count() && i < 16; ++i) {
            settings.CardInfo[i].CardType = 1;
            settings.CardInfo[i].CardID = lstTable->item(i)->text();
        }
        return settings;
    }

    // The controls are created without a parent before the constructor body runs. The layouts and
    // addTab then give them one, so the window deletes them.
    QTabWidget *tabs = new QTabWidget;
    QLabel *lblBaudRate = new QLabel(QStringLiteral("BaudRate"));
    QComboBox *cboBaudRate = new QComboBox;
    QListWidget *lstTable = new QListWidget;
    QCheckBox *chkCardType = new QCheckBox(QStringLiteral("Display Card Type"));
    QLabel *count = new QLabel;
};

// Wires a tracker to the window in the order the tests rely on: marks and tabs first, then the
// watched controls, then the window is shown and its unmarked colour noted. The snapshot function
// holds this Rig's address, so a Rig has to stay where it was built.
struct Rig {
    Rig() : tracker(&window, window.count, [this] { return window.snapshot(); })
    {
        // The key is the name under which a difference in the record is reported, and the widget
        // is what gets coloured and given the tool tip.
        tracker.addMark({QStringLiteral("Baudrate")}, window.lblBaudRate);
        tracker.addMark({QStringLiteral("DisplayCardType")}, window.chkCardType);
        tracker.addTabs(window.tabs);
        // The list is watched but has no mark of its own, so its changes show in the count and in
        // differences() but colour no widget.
        for (QObject *control : std::initializer_list<QObject *>{window.cboBaudRate, window.chkCardType,
                                                                 window.lstTable})
            tracker.watch(control);
        window.show();
        // Read before any edit, while the label still has its normal colour.
        original = window.lblBaudRate->palette().color(QPalette::WindowText);
    }
    // The label's first colour serves for the check box too, so this holds as long as both start
    // with the same WindowText colour.
    bool marked(QWidget *w) const { return w->palette().color(QPalette::WindowText) != original; }
    // Steps with the arrow keys as a user would, so at most one of the two loops runs. The index
    // must be one the list has: past the last entry Down no longer moves and the loop would not
    // end.
    void pickBaudRate(int index)
    {
        window.cboBaudRate->setFocus();
        while (window.cboBaudRate->currentIndex() > index)
            QTest::keyClick(window.cboBaudRate, Qt::Key_Up);
        while (window.cboBaudRate->currentIndex() < index)
            QTest::keyClick(window.cboBaudRate, Qt::Key_Down);
    }
    // The page is brought to the front first, because a hidden check box can't be clicked by a
    // user. The click lands near the left edge, on the box itself: the layout may stretch the
    // widget well past its caption, and a click at its centre could miss. The second page stays in
    // front afterwards.
    void clickCardType()
    {
        window.tabs->setCurrentIndex(1);
        QTest::mouseClick(window.chkCardType, Qt::LeftButton, {}, QPoint(6, window.chkCardType->height() / 2));
    }

    // Declared before the tracker, which takes the window's address and its count label when it is
    // constructed, and destroyed after it.
    PagesWindow window;
    ChangeTracker tracker;
    QColor original;
};
} // namespace

class tst_ChangeTracker : public QObject
{
    Q_OBJECT
private slots:
    // A Write that stopped before any read leaves nothing to compare with:
    // every marked value is unknown until a baseline, and restored pages
    // are unwritten until one too.
    void stoppedWriteWithoutBaselineMarksEverythingUnknown()
    {
        Rig rig;
        rig.tracker.setRestored();
        QVERIFY(rig.tracker.unwritten());
        QVERIFY(rig.window.isWindowModified());
        rig.tracker.writeStopped();
        // The two are the marks added in Rig. The list has none and isn't counted here.
        QCOMPARE(rig.tracker.count(), 2);
        for (QWidget *w : QList<QWidget *>{rig.window.lblBaudRate, rig.window.chkCardType}) {
            QVERIFY(rig.marked(w));
            QVERIFY2(w->toolTip().contains(QStringLiteral("the reader's value is unknown: Read to check")),
                     qPrintable(w->toolTip()));
        }
        // The baseline is taken from the pages as they are, so nothing can differ, and it also
        // ends the restored and unknown states.
        rig.tracker.setBaseline(*rig.window.snapshot());
        QCOMPARE(rig.tracker.count(), 0);
        QVERIFY(!rig.tracker.unwritten());
        QVERIFY(!rig.tracker.hasUnknown());
        QVERIFY(!rig.marked(rig.window.lblBaudRate));
        QVERIFY(!rig.window.isWindowModified());
    }

    // A Write stopped with the baud rate sent and the card-type switch not:
    // the baud rate joins what the reader holds, the switch stays marked
    // with the reader's value; one whose write went unanswered is unknown.
    // The count says how many reached the reader until the next baseline.
    void stoppedWriteSortsWhatReachedTheReader_data()
    {
        // The outcome travels as an int and is cast back when the journal is built.
        QTest::addColumn<int>("switchOutcome");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("switch not sent") << int(modBrix7::RegisterWrite::Outcome::NotSent) << false;
        QTest::newRow("switch unanswered") << int(modBrix7::RegisterWrite::Outcome::Unanswered) << true;
    }
    void stoppedWriteSortsWhatReachedTheReader()
    {
        QFETCH(int, switchOutcome);
        QFETCH(bool, unknown);
        using Outcome = modBrix7::RegisterWrite::Outcome;
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.pickBaudRate(0);
        rig.clickCardType();
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 2, kWait);
        // One journal entry for the first register of each key. The baud rate is acknowledged in
        // both rows, and only the switch's outcome varies.
        const QList<modBrix7::RegisterWrite> journal = {
            {WriteAccount::RegistersOf(QStringLiteral("Baudrate")).constFirst(), 5, Outcome::Acknowledged},
            {WriteAccount::RegistersOf(QStringLiteral("DisplayCardType")).constFirst(), 0, Outcome(switchOutcome)},
        };
        // An acknowledged key goes to changed, an unanswered one to partial and one not sent to
        // notWritten. For "switch unanswered" the sizes are therefore 1, 1 and 0, for "switch not
        // sent" 1, 0 and 1.
        const WriteAccount account = rig.tracker.writeStopped(journal, *rig.window.snapshot());
        QCOMPARE(account.changed.size(), 1);
        QCOMPARE(account.changed.constFirst().key, QStringLiteral("Baudrate"));
        QCOMPARE(account.partial.size(), unknown ? 1 : 0);
        QCOMPARE(account.notWritten.size(), unknown ? 0 : 1);

        // The text is the same in both rows, since an unanswered write isn't counted as having
        // reached the reader. It takes the place of the usual "1 change not written", although
        // count() is 1.
        const QString szPartly = QStringLiteral("Reader partly written: 1 of 2 changes reached it; Read to check");
        QCOMPARE(rig.tracker.partlyWritten(), szPartly);
        QCOMPARE(rig.window.count->text(), szPartly);
        QCOMPARE(rig.tracker.count(), 1);
        QVERIFY(!rig.marked(rig.window.lblBaudRate));
        QVERIFY(rig.marked(rig.window.chkCardType));
        QCOMPARE(rig.window.chkCardType->toolTip().contains(QStringLiteral("unknown")), unknown);
        QCOMPARE(rig.tracker.hasUnknown(), unknown);
        // Undone on the pages, the baud rate the reader now holds differs.
        rig.pickBaudRate(1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.marked(rig.window.lblBaudRate), kWait);
        // The tool tip names 9600, the acknowledged value, and not the 19200 of the first
        // baseline.
        QVERIFY(rig.window.lblBaudRate->toolTip().contains(QStringLiteral("9600")));

        rig.tracker.setBaseline(*rig.window.snapshot());
        QVERIFY(rig.tracker.partlyWritten().isEmpty());
        QVERIFY(rig.window.count->text().isEmpty());
    }

    void nothingIsMarkedBeforeTheFirstRead()
    {
        Rig rig;
        rig.pickBaudRate(0);
        rig.clickCardType();
        // A fixed wait, because a polled check for 0 would pass at once, before a late update had
        // a chance to run.
        QTest::qWait(50);
        QCOMPARE(rig.tracker.count(), 0);
        QVERIFY(!rig.window.isWindowModified());
        QVERIFY(!rig.marked(rig.window.lblBaudRate));
        QVERIFY(rig.window.count->text().isEmpty());
    }

    void anEditIsMarkedOnItsLabelTabTitleAndCount()
    {
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.pickBaudRate(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 1, kWait);
        QVERIFY(rig.marked(rig.window.lblBaudRate));
        QVERIFY(!rig.marked(rig.window.chkCardType));
        // The tool tip gives the baseline's value, while the page itself shows 9600.
        QVERIFY(rig.window.lblBaudRate->toolTip().contains(QStringLiteral("19200")));
        QVERIFY(rig.tracker.hasDot(rig.window.tabs, 0));
        QVERIFY(!rig.tracker.hasDot(rig.window.tabs, 1));
        QVERIFY(rig.window.isWindowModified());
        QCOMPARE(rig.window.count->text(), QStringLiteral("1 change not written"));
        QCOMPARE(rig.window.tabs->tabText(0), QStringLiteral("MISC")); // captions stay

        rig.clickCardType();
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 2, kWait);
        QVERIFY(rig.marked(rig.window.chkCardType));
        QVERIFY(rig.tracker.hasDot(rig.window.tabs, 1));
        QCOMPARE(rig.window.count->text(), QStringLiteral("2 changes not written"));
    }

    void undoingTheEditClearsEveryMark()
    {
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.pickBaudRate(0);
        // Waiting for the 1 first makes the later 0 a real change; without it that check could
        // pass before the tracker had seen either edit. Marks follow from comparing values, not
        // from counting edits: 19200 to 9600 and back is two edits and no difference.
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 1, kWait);
        rig.pickBaudRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 0, kWait);
        QVERIFY(!rig.marked(rig.window.lblBaudRate));
        QVERIFY(rig.window.lblBaudRate->toolTip().isEmpty());
        QVERIFY(!rig.tracker.hasDot(rig.window.tabs, 0));
        QVERIFY(!rig.window.isWindowModified());
        QVERIFY(rig.window.count->text().isEmpty());
    }

    // After a Write the pages are what the reader holds.
    void aNewBaselineClearsTheMarks()
    {
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.clickCardType();
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 1, kWait);
        rig.tracker.setBaseline(*rig.window.snapshot());
        QCOMPARE(rig.tracker.count(), 0);
        QVERIFY(!rig.marked(rig.window.chkCardType));
        QVERIFY(!rig.window.isWindowModified());
    }

    // A list row added and removed counts as a change and its undoing.
    void listRowsAreWatched()
    {
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.window.lstTable->addItem(QStringLiteral("12345678"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 1, kWait);
        // Keys count from 1, so row 0, stored in CardInfo[0], is reported as "Convert(1)".
        QCOMPARE(rig.tracker.differences().constFirst().key, QStringLiteral("Convert(1)"));
        // takeItem removes the row and hands the item to the caller, who has to delete it.
        delete rig.window.lstTable->takeItem(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 0, kWait);
    }

    // Pages that cannot be read say nothing about what differs.
    void anUnreadablePageKeepsTheMarks()
    {
        Rig rig;
        rig.tracker.setBaseline(*rig.window.snapshot());
        rig.pickBaudRate(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tracker.count(), 1, kWait);
        // Index -1 makes snapshot() return nothing, so the tracker has no record to compare and
        // the count stays at 1 instead of showing a change to 0 baud.
        rig.window.cboBaudRate->setCurrentIndex(-1);
        QTest::qWait(50);
        QCOMPARE(rig.tracker.count(), 1);
        QVERIFY(rig.marked(rig.window.lblBaudRate));
    }
};

QTEST_MAIN(tst_ChangeTracker)
#include "tst_change_tracker.moc"
