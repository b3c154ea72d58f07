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
/// Each row is the median of this many runs.
constexpr int kRuns = 3;
/// A run counts only when the idle window's timer was at most this late.
constexpr double kQuietIdleMs = 1.0;
/// A run and at most five repeats of it.
constexpr int kTries = 6;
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

QString milliseconds(const std::vector<BenchRow> &rows)
{
    QStringList figures;
    for (const BenchRow &row : rows)
        figures << QString::number(row.measured, 'f', 1);
    return figures.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

/// The run of median lateness, its note telling all of them.
BenchRow medianRow(std::vector<BenchRow> runs, const QString &szIdle)
{
    const std::vector<BenchRow> inOrder = runs;
    std::sort(runs.begin(), runs.end(), [](const BenchRow &a, const BenchRow &b) { return a.measured < b.measured; });
    BenchRow row = runs[runs.size() / 2];
    row.note += QStringLiteral("; the median of %1 runs: %2").arg(inOrder.size()).arg(milliseconds(inOrder));
    if (!szIdle.isEmpty())
        row.note += QStringLiteral(", the window idle in the same runs: ") + szIdle;
    return row;
}

/// One row of the window's runs.
struct WindowOperation {
    QString name;
    std::function<BenchRow()> run; ///< one run of the row
};

/// The idle row and the rows of the operations, each the median of kRuns.
struct WindowRuns {
    BenchRow idle;
    std::vector<BenchRow> rows;
};

/// Every row of these runs with the same result.
WindowRuns sameForAll(const std::vector<WindowOperation> &operations, const BenchRow &row)
{
    WindowRuns result{row, {}};
    result.idle.name = kIdleRow;
    for (const WindowOperation &operation : operations) {
        result.rows.push_back(row);
        result.rows.back().name = operation.name;
    }
    return result;
}

/// kRuns runs of the window, each first idle for kIdleMs and then running
/// each operation in turn. A single worst tick cannot tell a busy machine
/// from a slow window, so a run counts only when its idle part stayed within
/// kQuietIdleMs: one that did not is taken again, up to kTries times in all,
/// and when none of them does the rows are the machine's, not the window's.
WindowRuns medianOfRuns(const std::vector<WindowOperation> &operations)
{
    std::vector<BenchRow> idles;
    std::vector<std::vector<BenchRow>> runs(operations.size());
    std::vector<BenchRow> busyIdles;
    for (int run = 1; run <= kRuns; ++run) {
        std::vector<BenchRow> tried;
        while (tried.size() < size_t(kTries)) {
            BenchRig::settle(kWarmUpMs); // what the run before left to paint
            BenchRow idle = windowRow(kIdleRow, [] {
                BenchRig::settle(kIdleMs);
                return true;
            });
            if (!idle.failure.isEmpty())
                return sameForAll(operations, idle);
            if (idle.measured > kQuietIdleMs) {
                tried.push_back(idle);
                continue;
            }
            for (size_t i = 0; i < operations.size(); ++i) {
                BenchRow row = operations[i].run();
                if (!row.failure.isEmpty()) {
                    WindowRuns failed =
                        sameForAll(operations, failedRow(QString(), QStringLiteral("%1 failed in run %2: %3")
                                                                        .arg(row.name).arg(run).arg(row.failure),
                                                         BenchRow::Kind::Latency));
                    failed.rows[i] = row;
                    return failed;
                }
                runs[i].push_back(row);
            }
            idles.push_back(idle);
            break;
        }
        if (idles.size() < size_t(run)) {
            BenchRow busy;
            busy.kind = BenchRow::Kind::Latency;
            busy.limit = kTargetMs;
            busy.machineTooBusy = true;
            busy.note = QStringLiteral("the window idle was later than %1 ms in each of %2 tries of run %3 (%4); "
                                       "run the bench on cores of its own")
                            .arg(kQuietIdleMs, 0, 'f', 0)
                            .arg(kTries)
                            .arg(run)
                            .arg(milliseconds(tried));
            return sameForAll(operations, busy);
        }
        busyIdles.insert(busyIdles.end(), tried.begin(), tried.end());
    }
    WindowRuns result;
    const QString idleFigures = milliseconds(idles);
    result.idle = medianRow(idles, QString());
    for (const std::vector<BenchRow> &rowRuns : runs)
        result.rows.push_back(medianRow(rowRuns, idleFigures));
    if (!busyIdles.empty()) {
        const QString repeated = QStringLiteral("; the idle lateness of the runs taken again (over %1 ms): %2")
                                     .arg(kQuietIdleMs, 0, 'f', 0)
                                     .arg(milliseconds(busyIdles));
        result.idle.note += repeated;
        for (BenchRow &row : result.rows)
            row.note += repeated;
    }
    return result;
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
            window.setQuickMode(false); // every register by itself
            WindowRuns runs = medianOfRuns({{kReadRow, [&] {
                                                 return windowRow(kReadRow, [&] {
                                                     return window.run("cmdShowBrix7",
                                                                       QStringLiteral("Get Device Information OK"));
                                                 });
                                             }}});
            // The same window with nothing to do: what the machine alone
            // costs the timer, the floor under the rows that follow.
            if (!runs.idle.machineTooBusy && runs.idle.failure.isEmpty())
                runs.idle.note.prepend(QStringLiteral("the window connected and idle, the machine's own share of "
                                                      "the lateness; "));
            ctx.waits.push_back(runs.idle);
            ctx.waits.push_back(runs.rows.front());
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
            const WindowRuns runs = medianOfRuns({
                {kDumpRow,
                 [&] {
                     window.setQuickMode(true); // the quick read is the dump
                     return windowRow(kDumpRow, [&] {
                         return window.run("cmdShowBrix7", QStringLiteral("Get Device Information OK"));
                     });
                 }},
                {kStallRow,
                 [&] {
                     window.setQuickMode(false); // a Write of every register, the first of them held
                     return stalledWrite(window, module);
                 }},
            });
            for (const BenchRow &row : runs.rows)
                ctx.waits.push_back(row);
        }
    }
    qunsetenv("BRIX_SERIAL_PORTS");
}

} // namespace benches
