// SPDX-License-Identifier: Apache-2.0
// The window against a reader behind the simulated HID module, while the
// module stops taking the host's reports in the middle of a Write: the
// reader's thread waits, the window's does not, and Cancel ends the Write at
// its next step with nothing written after it.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "SimReaderProcess.h"
#include "WindowRig.h"

namespace {
constexpr int kHoldMs = 2000;
constexpr int kCancelAfterMs = 300; // into the hold

/// Counts the paint events of the object it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

class tst_WindowStall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SimReaderProcess m_module;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        const QString socket = m_dir.filePath("module.sock");
        qputenv("PLEXIO_SIM", QFile::encodeName(socket));
        QVERIFY2(m_module.start({"--hid", socket, "--no-pace"}), qPrintable(m_module.errorString()));
        SimReaderProcess::exposePorts({}); // the module is the only reader
    }

    void cancelDuringAHeldWrite()
    {
        WindowRig rig;
        rig.autoScan();
        QVERIFY(rig.child<QWidget>("cmdShowBrix7")->isEnabled());
        rig.click("cmdShowBrix7");
        QVERIFY2(rig.logged(QStringLiteral("Get Device Information OK")), qPrintable(rig.viewText()));
        QTest::mouseClick(rig.child<QCheckBox>("chkQuickMode"), Qt::LeftButton, {},
                          QPoint(6, rig.child<QCheckBox>("chkQuickMode")->height() / 2)); // off: every register
        QVERIFY(m_module.clearWrites());

        // Once the Write has written a few registers the module holds the
        // next report; Cancel follows while it is held.
        auto *bar = rig.child<QProgressBar>("barProgress");
        auto *cancel = rig.child<QPushButton>("cmdCancel");
        QElapsedTimer hold;
        QList<int> writtenAtCancel;
        bool bCancelled = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!hold.isValid()) {
                if (bar->value() > 5 && m_module.commandOk(QStringLiteral("fault hold-write=%1 on").arg(kHoldMs)))
                    hold.start();
            } else if (!bCancelled && hold.elapsed() >= kCancelAfterMs && cancel->isEnabled()) {
                writtenAtCancel = m_module.writes();
                QTest::mouseClick(cancel, Qt::LeftButton);
                bCancelled = true;
            }
        });
        // A 10 ms timer and repaints of the window, counted while the module holds.
        PaintCounter painted;
        rig.window->installEventFilter(&painted);
        int iTicks = 0;
        int iPaintsAtHold = -1;
        int iPaintsDuringHold = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!hold.isValid() || hold.elapsed() > kHoldMs)
                return;
            iPaintsAtHold = iPaintsAtHold < 0 ? painted.paints : iPaintsAtHold;
            iPaintsDuringHold = painted.paints - iPaintsAtHold;
            if (++iTicks % 10 == 0)
                rig.window->update();
        });
        watch.start();
        tick.start();
        rig.click("cmdApply");
        QTRY_VERIFY_WITH_TIMEOUT(hold.isValid() && hold.elapsed() > kHoldMs + 500, kHoldMs + 5000);
        tick.stop();
        watch.stop();

        QVERIFY2(bCancelled, qPrintable(rig.viewText()));
        const QStringList lines = rig.messages();
        QVERIFY2(lines.contains(QStringLiteral("Write cancelled")) && lines.last() == QStringLiteral("Write NG"),
                 qPrintable(rig.viewText()));
        // About 200 ticks at 10 ms; a starved thread gives a handful.
        QVERIFY2(iTicks > 50, qPrintable(QString::number(iTicks)));
        QVERIFY2(iPaintsDuringHold > 3, qPrintable(QString::number(iPaintsDuringHold)));
        // Only the report held when Cancel came may still reach the reader.
        const QList<int> written = m_module.writes();
        QVERIFY2(written.mid(0, writtenAtCancel.size()) == writtenAtCancel && written.size() <= writtenAtCancel.size() + 1,
                 qPrintable(QStringLiteral("%1 registers written at Cancel, %2 in the end")
                                .arg(writtenAtCancel.size()).arg(written.size())));
    }
};

QTEST_MAIN(tst_WindowStall)
#include "tst_window_stall.moc"
