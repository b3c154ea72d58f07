// SPDX-License-Identifier: Apache-2.0
#include "BenchTable.h"

#include <algorithm>

#include <QStringList>

namespace {

// Judges benchmark rows and prints them as aligned text. ratio() and target() each give a number
// or nothing, missesTarget() compares the two, and render() asks all three for every row, then
// adds the notes and a summary. A row that failed or ran on a busy machine yields no ratio, so it
// can never count as a missed target; failed rows are counted by failures() instead. The constants
// are the highest ratios allowed for each kind.
constexpr double kTimeTarget = 1.05;
constexpr double kCpuTarget = 0.005;
constexpr double kLatencyTarget = 1.0;
constexpr double kRateTarget = 1.0;

QString figure(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Pads but never cuts: a text longer than the width stays whole and pushes the rest of its line to
// the right.
QString pad(const QString &text, int width, bool bRight)
{
    return bRight ? text.rightJustified(width) : text.leftJustified(width);
}

} // namespace

std::optional<double> BenchRow::ratio() const
{
    // The limit check also prevents a division by zero. It applies to counts as well, so a count
    // with a limit of 0 chances has no ratio and is not judged.
    if (!failure.isEmpty() || machineTooBusy || kind == Kind::Memory || kind == Kind::Seconds || limit <= 0)
        return std::nullopt;
    // A count is judged by itself: any one is too many.
    return kind == Kind::Count ? measured : measured / limit;
}

std::optional<double> BenchRow::target() const
{
    // A row's own target wins over that of its kind, but a row without a ratio is still not judged
    // by it.
    if (customTarget)
        return customTarget;
    switch (kind) {
    case Kind::Count: return 0.0;
    case Kind::Time: return kTimeTarget;
    case Kind::Cpu: return kCpuTarget;
    case Kind::Latency: return kLatencyTarget;
    case Kind::Rate: return kRateTarget;
    case Kind::Memory:
    case Kind::Seconds: break;
    }
    return std::nullopt;
}

bool BenchRow::missesTarget() const
{
    // Must come before the general comparison: a limit of 0 gives no ratio, and the row would pass
    // whatever its rate. Here any rate above 0 is a miss, and a custom target plays no part.
    if (kind == Kind::Rate && limit <= 0 && failure.isEmpty() && !machineTooBusy)
        return measured > 0; // a budget of none
    const auto r = ratio();
    const auto t = target();
    // Strictly greater, so a row exactly on its target meets it. Without a ratio or a target the
    // answer is false.
    return r && t && *r > *t;
}

int BenchTable::failures() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const BenchRow &row) { return !row.failure.isEmpty(); }));
}

QString BenchTable::render() const
{
    // Starts at the length of the heading "NAME", so the column fits its title even when there are
    // no rows.
    int nameWidth = 4;
    for (const BenchRow &row : m_rows)
        nameWidth = std::max(nameWidth, int(row.name.size()));

    QStringList lines;
    lines << pad(QStringLiteral("NAME"), nameWidth, false) + QStringLiteral("  ")
                 + pad(QStringLiteral("measured"), 10, true) + QStringLiteral("  ")
                 + pad(QStringLiteral("limit"), 10, true) + QStringLiteral("  ")
                 + pad(QStringLiteral("ratio"), 7, true) + QStringLiteral("  target");
    QStringList notes;
    QStringList missed;
    QStringList busy;
    for (const BenchRow &row : m_rows) {
        QString measured = QStringLiteral("-");
        QString limit = QStringLiteral("-");
        QString ratio = QStringLiteral("-");
        QString target = QStringLiteral("-");
        if (!row.failure.isEmpty()) {
            target = QStringLiteral("not measured");
        } else if (row.machineTooBusy) {
            target = QStringLiteral("machine too busy");
            busy << row.name;
        } else {
            const int decimals = row.kind == BenchRow::Kind::Count ? 0
                                 : row.kind == BenchRow::Kind::Memory || row.kind == BenchRow::Kind::Latency ? 1
                                                                                                           : 3;
            measured = figure(row.measured, decimals);
            if (row.limit > 0)
                limit = figure(row.limit, decimals);
            // The ratio of a count is the count itself, already shown as measured, so its column
            // keeps the dash. CPU ratios get a fourth decimal because their target is as small as
            // 0.005.
            if (const auto r = row.ratio(); r && row.kind != BenchRow::Kind::Count)
                ratio = figure(*r, row.kind == BenchRow::Kind::Cpu ? 4 : 3);
            if (row.kind == BenchRow::Kind::Rate && row.limit <= 0)
                target = row.missesTarget() ? QStringLiteral("0 MISSED") : QStringLiteral("0 ok");
            else if (const auto t = row.target())
                target = QStringLiteral("<= %1 %2")
                             .arg(figure(*t, row.kind == BenchRow::Kind::Cpu ? 3 : row.kind == BenchRow::Kind::Count ? 0 : 2),
                                  row.missesTarget() ? QStringLiteral("MISSED")
                                                                    : QStringLiteral("ok"));
        }
        lines << pad(row.name, nameWidth, false) + QStringLiteral("  ") + pad(measured, 10, true)
                     + QStringLiteral("  ") + pad(limit, 10, true) + QStringLiteral("  ")
                     + pad(ratio, 7, true) + QStringLiteral("  ") + target;
        // A failure text replaces the row's note. Busy rows have no failure, so their note still
        // appears and can give the reason.
        if (!row.failure.isEmpty())
            notes << row.name + QStringLiteral(": ") + row.failure;
        else if (!row.note.isEmpty())
            notes << row.name + QStringLiteral(": ") + row.note;
        if (row.missesTarget())
            missed << row.name;
    }

    QString out = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (!notes.isEmpty())
        out += QLatin1Char('\n') + notes.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Speaks only of rows that were judged. Failed rows appear in the target column and the notes,
    // and busy ones on the line below.
    out += QLatin1Char('\n')
           + (missed.isEmpty() ? QStringLiteral("Every measured row met its target.")
                               : QStringLiteral("Missed targets: ") + missed.join(QStringLiteral(", ")))
           + QLatin1Char('\n');
    if (!busy.isEmpty())
        out += QStringLiteral("Machine too busy for: ") + busy.join(QStringLiteral(", ")) + QLatin1Char('\n');
    return out;
}
