// brix-bench-view: the message view's rows of the speed table. Lines reach
// the view in bursts of 100 per turn of the event loop, as a long operation's
// progress lines and a reader's card IDs do; the view is shown (offscreen
// unless a platform is set), so every turn also lays out and paints. Each
// scenario runs in a process of its own, so its peak memory is its own.
//
//   brix-bench-view                  every row
//   brix-bench-view --run NAME       one scenario (msg, echo); prints its figures
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>

#include "app/MessageView.h"

namespace {

constexpr int kLines = 100000;
constexpr int kBurst = 100;
constexpr int kSample = 1000;        ///< lines compared at the start and at the end
constexpr double kTotalLimit = 5.0;  ///< seconds for all lines
constexpr double kTurnLimit = 0.050; ///< seconds for one turn of the event loop
constexpr double kGrowthTarget = 1.5;

using Feed = std::function<void(MessageView &, int)>;

struct Scenario {
    const char *name;
    const char *title;
    Feed feed;
};

void feedMessage(MessageView &view, int line)
{
    static const QString kEnds[] = {QStringLiteral(" OK"), QStringLiteral(" NG"), QStringLiteral("...")};
    view.ShowMsg(QStringLiteral("Step %1 - GetRegister%2").arg(line).arg(kEnds[line % 3]));
}

/// A 30-character card ID, then the CR the reader ends it with.
void feedEcho(MessageView &view, int line)
{
    const QByteArray id = QByteArray::number(line, 16).toUpper().rightJustified(30, '0');
    for (char c : id)
        view.ShowCharEx(quint8(c));
    view.ShowCharEx('\r');
}

const Scenario kScenarios[] = {
    {"msg", "ShowMsg", feedMessage},
    {"echo", "ShowCharEx 30-char", feedEcho},
};

/// Feeds every line, one burst per turn; returns the time (s) at which each
/// turn began, and one more after the last burst was written and painted.
std::vector<double> feedInBursts(MessageView &view, const Feed &feed)
{
    std::vector<double> starts;
    starts.reserve(kLines / kBurst + 1);
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    int next = 0;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        starts.push_back(double(clock.nsecsElapsed()) / 1e9);
        if (next >= kLines) {
            turn.stop();
            loop.quit();
            return;
        }
        for (const int end = next + kBurst; next < end; ++next)
            feed(view, next);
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

/// One scenario in this process: "total first last longest peak".
int runScenario(int argc, char *argv[], const Scenario &scenario)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageView view;
    view.resize(900, 400);
    view.show();
    QCoreApplication::processEvents();

    const std::vector<double> starts = feedInBursts(view, scenario.feed);
    // The last echoed line waits for its automatic break: count it too.
    if (view.document()->blockCount() < kLines) {
        std::fprintf(stderr, "the view holds %d lines instead of %d\n", view.document()->blockCount(), kLines);
        return 1;
    }
    const size_t turns = starts.size() - 1;
    const size_t sampleTurns = kSample / kBurst;
    double longest = 0;
    for (size_t i = 0; i < turns; ++i)
        longest = std::max(longest, starts[i + 1] - starts[i]);
    std::printf("%.6f %.6f %.6f %.6f %.3f\n", starts[turns] - starts[0], starts[sampleTurns] - starts[0],
                starts[turns] - starts[turns - sampleTurns], longest, peakMiB());
    return 0;
}

struct Row {
    QString name;
    QString measured, limit, ratio, target;
    bool missed = false;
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
            missed};
}

/// The rows of one scenario, measured by a child process of this program.
std::vector<Row> measure(const Scenario &scenario, QString *failure)
{
    const QString prefix = QStringLiteral("MessageView %1").arg(QLatin1String(scenario.title));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), QLatin1String(scenario.name)});
    const bool finished = child.waitForFinished(120000);
    const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (!finished || child.exitCode() != 0 || figures.size() != 5) {
        *failure = prefix + QStringLiteral(": not measured (the scenario's process failed)");
        return {};
    }
    const double total = figures[0].toDouble(), first = figures[1].toDouble(), last = figures[2].toDouble();
    const double longest = figures[3].toDouble(), peak = figures[4].toDouble();
    return {
        timeRow(prefix + QStringLiteral(" 100000 lines"), total, kTotalLimit, 1.0),
        timeRow(prefix + QStringLiteral(" last 1000 / first 1000"), last, first, kGrowthTarget),
        timeRow(prefix + QStringLiteral(" longest turn"), longest, kTurnLimit, 1.0),
        {prefix + QStringLiteral(" peak RSS (MiB)"), QString::number(peak, 'f', 1), "-", "-", "-", false},
    };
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
    for (const QString &failure : failures)
        std::printf("%s\n", qPrintable(failure));
    std::printf("%s\n", missed.isEmpty() ? "Every measured row met its target."
                                         : qPrintable(QStringLiteral("Missed targets: ") + missed.join(", ")));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--run") == 0) {
        for (const Scenario &scenario : kScenarios) {
            if (qstrcmp(argv[2], scenario.name) == 0)
                return runScenario(argc, argv, scenario);
        }
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: brix-bench-view [--run msg|echo]\n");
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
    std::fflush(stderr);
    print(rows, failures);
    return failures.isEmpty() ? 0 : 1;
}
