// SPDX-License-Identifier: Apache-2.0
// How late the window's thread runs a 10 ms timer while the reader's thread
// works: the window's whole promise, measured on the real window. frmMain is
// shown (offscreen unless a platform is set) and connected by its own
// AutoScan, untimed; each row then presses one of its buttons, so the window
// gets every log line, progress step and result an operation brings, and
// fills its pages from the result, as it does for a user.
#include <algorithm>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "app/MessageView.h"
#include "app/WindowPrompts.h"
#include "app/frmMain.h"
#include "session/ReaderClient.h"

namespace benches {

namespace {
const QString kReadRow = QStringLiteral("window event latency serial GetBrixInfo by register");
const QString kDumpRow = QStringLiteral("window event latency HID dump");
const QString kStallRow = QStringLiteral("window event latency HID write with a stalled report");
const QString kIdleRow = QStringLiteral("window event latency, no operation");
constexpr double kTargetMs = 5.0;
constexpr int kStallMs = 2000;
/// As long as the read the row after it times.
constexpr int kIdleMs = 3000;
/// Longer than any operation of these rows.
constexpr int kOperationTimeoutMs = 120000;
/// After the AutoScan and between rows: the window's first paint, its
/// layout and the automatic line break are done before a row starts.
constexpr int kWarmUpMs = 500;

/// The window's questions answered without a dialog: yes to each.
class BenchPrompts : public WindowPrompts
{
public:
    explicit BenchPrompts(QStringList *warnings) : m_warnings(warnings) {}
    void warning(QWidget *, const QString &, const QString &szText) override { m_warnings->append(szText); }
    bool confirm(QWidget *, const QString &, const QString &, const QString &) override { return true; }
    QString openFileName(QWidget *, const QString &) override { return QString(); }
    QString saveFileName(QWidget *, const QString &) override { return QString(); }
    void about(QWidget *, const QString &, const QString &) override {}

private:
    QStringList *m_warnings;
};

/// The window as brix-setup shows it, pressed by its buttons.
class BenchWindow
{
public:
    BenchWindow()
    {
        m_window.setPrompts(std::make_unique<BenchPrompts>(&m_warnings));
        m_window.show();
    }

    /// AutoScan as a user starts it; false with why when no reader was read.
    bool autoScan(QString *why)
    {
        if (!press("cmdAutoScan") || !waitIdle()) {
            *why = QStringLiteral("AutoScan did not end");
            return false;
        }
        if (!lines().contains(QStringLiteral("Get Device Information OK"))) {
            *why = QStringLiteral("AutoScan read no reader: ")
                   + (m_warnings.isEmpty() ? lines().join(QStringLiteral("; ")) : m_warnings.join(QStringLiteral("; ")));
            return false;
        }
        BenchRig::settle(kWarmUpMs);
        return true;
    }

    void setQuickMode(bool bQuick)
    {
        m_window.findChild<QCheckBox *>(QStringLiteral("chkQuickMode"))->setChecked(bQuick);
        BenchRig::settle(kWarmUpMs);
    }

    /// Presses the button and lets the window's event loop run until the
    /// operation it started has ended (its result shown); false when the
    /// button was disabled or the operation did not end.
    bool run(const char *button) { return press(button) && waitIdle(); }
    /// run(), and the operation logged szLine.
    bool run(const char *button, const QString &szLine)
    {
        const qsizetype before = lines().size();
        return run(button) && lines().mid(before).contains(szLine);
    }

    /// The view's lines without their time stamps, every pending append written.
    QStringList lines() const
    {
        auto *view = m_window.findChild<MessageView *>(QStringLiteral("txtView"));
        view->flush();
        QStringList lines;
        for (const QString &line : view->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << (line.size() > 11 && line.mid(8, 3) == QLatin1String(" - ") ? line.mid(11) : line).trimmed();
        return lines;
    }

private:
    bool press(const char *button)
    {
        auto *b = m_window.findChild<QAbstractButton *>(QLatin1String(button));
        if (!b || !b->isEnabled())
            return false;
        b->click();
        return true;
    }

    bool waitIdle()
    {
        if (!m_window.busy())
            return true;
        QEventLoop loop;
        QObject::connect(&m_window.client(), &ReaderClient::busyChanged, &loop, [&](bool bBusy) {
            if (!bBusy)
                loop.quit();
        });
        QTimer::singleShot(kOperationTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return !m_window.busy();
    }

    QStringList m_warnings;
    frmMain m_window;
};

/// Each of the rows names, failed for the same reason.
void failLatencyRows(Context &ctx, std::initializer_list<QString> names, const QString &szWhy)
{
    for (const QString &name : names)
        ctx.waits.push_back(failedRow(name, szWhy, BenchRow::Kind::Latency));
}

BenchRow windowRow(const QString &szName, const std::function<bool()> &work)
{
    BenchRow row = BenchRig::measureLatency(szName, work);
    row.limit = kTargetMs;
    return row;
}

/// A Write that meets the module holding the host's reports: the row covers
/// the whole hold, however the write ends, since the window's thread must
/// stay free until the module takes reports again. The hold is timed in the
/// module, so no control line is sent from this thread while it is measured.
BenchRow stalledWrite(BenchWindow &window, SimReaderProcess &module)
{
    if (!module.commandOk(QStringLiteral("fault hold-write=%1 on").arg(kStallMs)))
        return failedRow(kStallRow, QStringLiteral("brix-sim refused the hold-write fault"), BenchRow::Kind::Latency);
    QElapsedTimer clock;
    clock.start();
    BenchRow row = windowRow(kStallRow, [&] {
        const bool bEnded = window.run("cmdApply");
        BenchRig::settle(int(std::max<qint64>(0, kStallMs + 200 - clock.elapsed())));
        return bEnded;
    });
    const QStringList lines = window.lines();
    row.note += QStringLiteral(", the write: %1").arg(lines.isEmpty() ? QString() : lines.last());
    return row;
}
} // namespace

void windowLatencyRows(Context &ctx)
{
    SimReaderProcess sim;
    if (!sim.start({})) {
        failLatencyRows(ctx, {kIdleRow, kReadRow}, sim.errorString());
        return;
    }
    SimReaderProcess::exposePorts({&sim});
    {
        BenchWindow window;
        QString why;
        if (!window.autoScan(&why)) {
            failLatencyRows(ctx, {kIdleRow, kReadRow}, why);
        } else {
            // The same window with nothing to do: what the machine alone
            // costs the timer, the floor under the rows that follow.
            BenchRow idle = windowRow(kIdleRow, [] {
                BenchRig::settle(kIdleMs);
                return true;
            });
            idle.note += QStringLiteral("; the window connected and idle: the machine's own share of the lateness");
            ctx.waits.push_back(idle);
            window.setQuickMode(false); // every register by itself
            BenchRow row = windowRow(kReadRow, [&] {
                return window.run("cmdShowBrix7", QStringLiteral("Get Device Information OK"));
            });
            ctx.waits.push_back(row);
        }
    }
    qunsetenv("BRIX_SERIAL_PORTS");
}

void windowHidLatencyRows(Context &ctx, SimReaderProcess &module)
{
    SimReaderProcess::exposePorts({}); // the module is the only reader the scan finds
    {
        BenchWindow window;
        QString why;
        if (!window.autoScan(&why)) {
            failLatencyRows(ctx, {kDumpRow, kStallRow}, why);
        } else {
            window.setQuickMode(true); // the quick read is the dump
            ctx.waits.push_back(windowRow(kDumpRow, [&] {
                return window.run("cmdShowBrix7", QStringLiteral("Get Device Information OK"));
            }));
            window.setQuickMode(false); // a Write of every register, the first of them held
            ctx.waits.push_back(stalledWrite(window, module));
        }
    }
    qunsetenv("BRIX_SERIAL_PORTS");
}

} // namespace benches
