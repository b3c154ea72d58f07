// SPDX-License-Identifier: Apache-2.0
// brix-bench-view: the message view's rows of the speed table. Lines reach
// the view in bursts of 100 per turn of the event loop, as a long operation's
// progress lines and a reader's card IDs do; the view is shown (offscreen
// unless a platform is set), so every turn also lays out and paints. Each
// scenario runs in a process of its own, so its peak memory is its own.
//
// The last row is the start of the window itself: from starting a process
// that builds frmMain as brix-setup does, with a state file to load, until
// the window's first paint.
//
//   brix-bench-view                  every row
//   brix-bench-view --run NAME       one scenario (msg, echo, plain-msg, plain-echo,
//                                    window); prints its figures
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTime>
#include <QTimer>

#include "app/MessageView.h"
#include "app/frmMain.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {

constexpr int kLines = 100000;
constexpr int kBurst = 100;
constexpr int kSample = 1000;        ///< lines compared at the start and at the end
constexpr double kTotalLimit = 5.0;  ///< seconds for all lines
constexpr double kTurnLimit = 0.050; ///< seconds for one turn of the event loop
constexpr double kGrowthTarget = 1.5;
constexpr double kPlainTarget = 1.5;  ///< the view against a plain QPlainTextEdit
constexpr double kShownLimit = 0.5;  ///< seconds from start to the window's first paint
constexpr int kRuns = 5;             ///< runs of each scenario; the median is shown
const QString kApplicationName = QStringLiteral("BrixDualSetup");

using Feed = std::function<void(QPlainTextEdit &, int)>;

struct Scenario {
    const char *name;
    const char *title;
    Feed feed;
    /// The same lines appended to a plain QPlainTextEdit, in the same bursts.
    const char *plainName;
    Feed plainFeed;
};

QString messageText(int line)
{
    static const QString kEnds[] = {QStringLiteral(" OK"), QStringLiteral(" NG"), QStringLiteral("...")};
    return QStringLiteral("Step %1 - GetRegister%2").arg(line).arg(kEnds[line % 3]);
}

QByteArray cardId(int line)
{
    return QByteArray::number(line, 16).toUpper().rightJustified(30, '0');
}

void feedMessage(QPlainTextEdit &view, int line)
{
    static_cast<MessageView &>(view).ShowMsg(messageText(line));
}

/// A 30-character card ID, then the CR the reader ends it with.
void feedEcho(QPlainTextEdit &view, int line)
{
    auto &messages = static_cast<MessageView &>(view);
    for (char c : cardId(line))
        messages.ShowCharEx(quint8(c));
    messages.ShowCharEx('\r');
}

/// The plain widget's lines of one burst, appended in one call at its end:
/// the least a QPlainTextEdit can be asked to do for them.
QStringList &plainBurst()
{
    static QStringList lines;
    return lines;
}

void feedPlainMessage(QPlainTextEdit &, int line)
{
    plainBurst() << QTime::currentTime().toString(QStringLiteral("hh:mm:ss - ")) + messageText(line);
}

void feedPlainEcho(QPlainTextEdit &, int line)
{
    plainBurst() << QString::fromLatin1(cardId(line)) + QStringLiteral("<CR>");
}

void endPlainBurst(QPlainTextEdit &plain)
{
    plain.appendPlainText(plainBurst().join(QLatin1Char('\n')));
    plainBurst().clear();
}

const Scenario kScenarios[] = {
    {"msg", "ShowMsg", feedMessage, "plain-msg", feedPlainMessage},
    {"echo", "ShowCharEx 30-char", feedEcho, "plain-echo", feedPlainEcho},
};

/// When a turn of the event loop began: on the clock, and in CPU time of
/// this (the user-interface) thread, which other work on the machine does
/// not inflate.
struct TurnStart {
    double wall;
    double cpu;
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// Feeds every line, one burst per turn; returns when each turn began, and
/// one more after the last burst was written and painted.
std::vector<TurnStart> feedInBursts(QPlainTextEdit &view, const Feed &feed,
                                    const std::function<void(QPlainTextEdit &)> &endBurst)
{
    std::vector<TurnStart> starts;
    starts.reserve(kLines / kBurst + 1);
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    int next = 0;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        starts.push_back({double(clock.nsecsElapsed()) / 1e9, threadCpuSeconds()});
        if (next >= kLines) {
            turn.stop();
            loop.quit();
            return;
        }
        for (const int end = next + kBurst; next < end; ++next)
            feed(view, next);
        if (endBurst)
            endBurst(view);
    });
    clock.start();
    turn.start();
    loop.exec();
    return starts;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

/// One scenario in this process: "total first last longest peak", the first
/// and last 1000 lines in CPU seconds, the rest in wall seconds and MiB.
int runScenario(int argc, char *argv[], const Feed &feed, bool bPlain)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageView messages;
    QPlainTextEdit plain;
    // The plain one as a log would set it up: read-only, no undo history.
    plain.setReadOnly(true);
    plain.setUndoRedoEnabled(false);
    plain.setFont(messages.font());
    QPlainTextEdit &view = bPlain ? plain : messages;
    view.resize(900, 400);
    view.show();
    QCoreApplication::processEvents();

    const std::vector<TurnStart> starts = feedInBursts(view, feed, bPlain ? endPlainBurst : nullptr);
    // The last echoed line waits for its automatic break: count it too.
    if (view.document()->blockCount() < kLines) {
        std::fprintf(stderr, "the view holds %d lines instead of %d\n", view.document()->blockCount(), kLines);
        return 1;
    }
    const size_t turns = starts.size() - 1;
    const size_t sampleTurns = kSample / kBurst;
    double longest = 0;
    for (size_t i = 0; i < turns; ++i)
        longest = std::max(longest, starts[i + 1].wall - starts[i].wall);
    // What a line costs is the thread's own time: a pause of the whole
    // process by the machine would otherwise land in one sample or the other.
    std::printf("%.6f %.6f %.6f %.6f %.3f\n", starts[turns].wall - starts[0].wall,
                starts[sampleTurns].cpu - starts[0].cpu, starts[turns].cpu - starts[turns - sampleTurns].cpu,
                longest, peakMiB());
    return 0;
}

/// Reports the first paint of one window, once the paint is over.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    QWidget *m_window;
};

/// The window as brix-setup starts it: prints "shown ROWS" after its first
/// paint, ROWS being the convert-table rows it loaded from the state file.
int runWindow(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationName);
    frmMain window(QStringList{});
    FirstPaint painted(&window);
    window.show();
    app.exec();
    const auto *list = window.findChild<QListWidget *>(QStringLiteral("lstTable"));
    std::printf("shown %d\n", list ? list->count() : -1);
    return 0;
}

struct Row {
    QString name;
    QString measured, limit, ratio, target;
    bool missed = false;
    QString note;
};

Row timeRow(const QString &name, double measured, double limit, double target)
{
    const double ratio = measured / limit;
    const bool missed = ratio > target;
    return {name,
            QString::number(measured, 'f', 3),
            QString::number(limit, 'f', 3),
            QString::number(ratio, 'f', 3),
            QStringLiteral("<= %1 %2").arg(QString::number(target, 'f', 2), missed ? "MISSED" : "ok"),
            missed,
            {}};
}

struct Figures {
    double total = 0, first = 0, last = 0, longest = 0, peak = 0;
    double growth() const { return last / first; }
};

/// One run of a scenario in a child process of this program.
bool runChild(const char *name, Figures *figures)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), QLatin1String(name)});
    const bool finished = child.waitForFinished(120000);
    const QStringList values = QString::fromLatin1(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (!finished || child.exitCode() != 0 || values.size() != 5)
        return false;
    *figures = {values[0].toDouble(), values[1].toDouble(), values[2].toDouble(), values[3].toDouble(),
                values[4].toDouble()};
    return figures->first > 0;
}

/// The rows of one scenario from the run with the median growth: ten turns
/// at each end are few, and other work on the machine shows in them.
std::vector<Row> measure(const Scenario &scenario, QString *failure)
{
    const QString prefix = QStringLiteral("MessageView %1").arg(QLatin1String(scenario.title));
    // The view and the plain widget take turns, so that both meet the same
    // state of the machine.
    std::vector<Figures> runs(kRuns), plains(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        if (!runChild(scenario.name, &runs[size_t(i)]) || !runChild(scenario.plainName, &plains[size_t(i)])) {
            *failure = prefix + QStringLiteral(": not measured (the scenario's process failed)");
            return {};
        }
    }
    std::vector<double> ratios;
    QStringList ratioTexts;
    for (int i = 0; i < kRuns; ++i) {
        ratios.push_back(runs[size_t(i)].total / plains[size_t(i)].total);
        ratioTexts << QString::number(ratios.back(), 'f', 3);
    }
    std::vector<size_t> order(static_cast<size_t>(kRuns));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ratios[a] < ratios[b]; });
    const size_t medianPair = order[order.size() / 2];
    Row plain = timeRow(prefix + QStringLiteral(" / plain QPlainTextEdit"), runs[medianPair].total,
                        plains[medianPair].total, kPlainTarget);
    plain.note = plain.name + QStringLiteral(": the view's 100000 lines against a plain QPlainTextEdit appending "
                                             "the same lines in the same bursts, run in turn; the median pair; "
                                             "ratios of the %1 pairs: %2")
                                  .arg(kRuns)
                                  .arg(ratioTexts.join(", "));
    QStringList growths;
    for (const Figures &run : runs)
        growths << QString::number(run.growth(), 'f', 3);
    std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.growth() < b.growth(); });
    const Figures &f = runs[runs.size() / 2];
    Row growth = timeRow(prefix + QStringLiteral(" last 1000 / first 1000"), f.last, f.first, kGrowthTarget);
    growth.note = growth.name + QStringLiteral(": the run of median growth; growths of the %1 runs: %2")
                                    .arg(kRuns)
                                    .arg(growths.join(", "));
    return {
        timeRow(prefix + QStringLiteral(" 100000 lines"), f.total, kTotalLimit, 1.0),
        plain,
        growth,
        timeRow(prefix + QStringLiteral(" longest turn"), f.longest, kTurnLimit, 1.0),
        {prefix + QStringLiteral(" peak RSS (MiB)"), QString::number(f.peak, 'f', 1), "-", "-", "-", false, {}},
    };
}

/// A state file with a full convert table, where the window's process will
/// look for it.
bool writeStateFile()
{
    ReaderSettings settings;
    for (int i = 0; i < int(settings.CardInfo.size()); ++i)
        settings.CardInfo[size_t(i)] = {1, QStringLiteral("%1").arg(0x1A2B3C00 + i, 8, 16, QLatin1Char('0')).toUpper(),
                                        QByteArray("CARD") + QByteArray::number(i)};
    return modInfoFile::SaveStateFile(settings, ConvertRows::Of(settings), true);
}

/// Seconds from starting the window's process to its report of the first
/// paint; negative when it failed or loaded no table.
double timeWindowStart()
{
    QElapsedTimer clock;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), QStringLiteral("window")});
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const QByteArray line = child.readLine().trimmed();
    child.waitForFinished(30000);
    return line == "shown 16" ? seconds : -1;
}

/// The median of a few starts of the window: the first can meet cold caches.
std::vector<Row> measureWindowStart(QString *failure)
{
    const QString name = QStringLiteral("brix-setup window shown, state file loaded");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication::setApplicationName(kApplicationName);
    std::vector<double> runs;
    if (config.isValid() && writeStateFile()) {
        for (int i = 0; i < kRuns; ++i)
            runs.push_back(timeWindowStart());
    }
    qunsetenv("XDG_CONFIG_HOME");
    if (runs.empty() || *std::min_element(runs.begin(), runs.end()) < 0) {
        *failure = name + QStringLiteral(": not measured (no state file, or the window did not show it)");
        return {};
    }
    QStringList each;
    for (double run : runs)
        each << QString::number(run, 'f', 3);
    std::sort(runs.begin(), runs.end());
    Row row = timeRow(name, runs[runs.size() / 2], kShownLimit, 1.0);
    row.note = name + QStringLiteral(": median of %1 starts (%2 s)").arg(kRuns).arg(each.join(", "));
    return {row};
}

void print(const std::vector<Row> &rows, const QStringList &failures)
{
    int width = 4;
    for (const Row &row : rows)
        width = std::max(width, int(row.name.size()));
    auto line = [width](const QString &a, const QString &b, const QString &c, const QString &d, const QString &e) {
        std::printf("%s  %s  %s  %s  %s\n", qPrintable(a.leftJustified(width)), qPrintable(b.rightJustified(10)),
                    qPrintable(c.rightJustified(10)), qPrintable(d.rightJustified(7)), qPrintable(e));
    };
    std::printf("The message view, %d lines in bursts of %d per event-loop turn; a turn is one burst "
                "and its insertion, and the paint when one falls in it.\n\n",
                kLines, kBurst);
    line("NAME", "measured", "limit", "ratio", "target");
    for (const Row &row : rows)
        line(row.name, row.measured, row.limit, row.ratio, row.target);
    QStringList missed;
    for (const Row &row : rows) {
        if (row.missed)
            missed << row.name;
    }
    std::printf("\n");
    for (const Row &row : rows) {
        if (!row.note.isEmpty())
            std::printf("%s\n", qPrintable(row.note));
    }
    for (const QString &failure : failures)
        std::printf("%s\n", qPrintable(failure));
    std::printf("%s\n", missed.isEmpty() ? "Every measured row met its target."
                                         : qPrintable(QStringLiteral("Missed targets: ") + missed.join(", ")));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--run") == 0) {
        if (qstrcmp(argv[2], "window") == 0)
            return runWindow(argc, argv);
        for (const Scenario &scenario : kScenarios) {
            if (qstrcmp(argv[2], scenario.name) == 0)
                return runScenario(argc, argv, scenario.feed, false);
            if (qstrcmp(argv[2], scenario.plainName) == 0)
                return runScenario(argc, argv, scenario.plainFeed, true);
        }
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: brix-bench-view [--run msg|echo|plain-msg|plain-echo|window]\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    std::vector<Row> rows;
    QStringList failures;
    for (const Scenario &scenario : kScenarios) {
        std::fprintf(stderr, "brix-bench-view: %s...\n", scenario.name);
        QString failure;
        const std::vector<Row> measured = measure(scenario, &failure);
        rows.insert(rows.end(), measured.begin(), measured.end());
        if (!failure.isEmpty())
            failures << failure;
    }
    std::fprintf(stderr, "brix-bench-view: window...\n");
    QString failure;
    const std::vector<Row> start = measureWindowStart(&failure);
    rows.insert(rows.end(), start.begin(), start.end());
    if (!failure.isEmpty())
        failures << failure;
    std::fflush(stderr);
    print(rows, failures);
    return failures.isEmpty() ? 0 : 1;
}
