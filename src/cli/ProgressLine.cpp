// SPDX-License-Identifier: Apache-2.0
#include "cli/ProgressLine.h"

#include "protocol/ucCOMM.h"
#include "session/ReaderClient.h"

ProgressLine::ProgressLine(ucCOMM &engine, modBrix7 &module, Sink sink, QObject *parent)
    : QObject(parent), m_sink(std::move(sink))
{
    connect(&module, &modBrix7::OnProgress, this, &ProgressLine::bulkStep);
    connect(&engine, &ucCOMM::OnDumpProgress, this, &ProgressLine::dumpStep);
    connect(&module, &modBrix7::OnEepromProgress, this, &ProgressLine::eepromStep);
}

// The same three reports, taken from a ReaderClient instead of the engine objects; both
// constructors feed the same steps, so the text is the same either way.
ProgressLine::ProgressLine(ReaderClient &client, Sink sink, QObject *parent)
    : QObject(parent), m_sink(std::move(sink))
{
    connect(&client, &ReaderClient::workProgress, this, &ProgressLine::bulkStep);
    connect(&client, &ReaderClient::dumpProgress, this, &ProgressLine::dumpStep);
    connect(&client, &ReaderClient::eepromProgress, this, &ProgressLine::eepromStep);
}

void ProgressLine::dumpStep(qint32 lReceived, qint32 lExpected)
{
    show(QStringLiteral("Dump"), lReceived, lExpected, QStringLiteral("bytes"));
}

void ProgressLine::eepromStep(quint8 bPattern, qint32 lBlock, qint32 lBlocks)
{
    // Two patterns, 0xA5 and then 0xFF, each written block by block.
    const qint32 lPattern = bPattern == 0xA5 ? 0 : 1;
    // lBlock counts from 0, hence the 1 added. With 64 blocks, the first block of the second
    // pattern is 64 + 0 + 1 = 65 of 128, shown as 50%. The sums are 64-bit so that doubling a
    // large count cannot overflow.
    show(QStringLiteral("Test EEPROM"), qint64(lPattern) * lBlocks + lBlock + 1, 2 * qint64(lBlocks),
         QStringLiteral("blocks"));
}

// Needs lAll above 0, since it is the divisor; show() sees to that.
QString ProgressLine::Text(const QString &szLabel, qint64 lDone, qint64 lAll, const QString &szUnit)
{
    // A count past the total is held at it, so 300 of 256 reads 256/256 (100%). The percentage is
    // rounded down: 199 of 200 gives 99%, and 100% appears only when all is done.
    const qint64 lShown = qBound<qint64>(0, lDone, lAll);
    QString text = QStringLiteral("%1 %2/%3").arg(szLabel).arg(lShown).arg(lAll);
    if (!szUnit.isEmpty())
        text += QLatin1Char(' ') + szUnit;
    return text + QStringLiteral(" (%1%)").arg(lShown * 100 / lAll);
}

void ProgressLine::bulkStep(qint32 lDone, qint32 lTotal, modBrix7::Phase phase)
{
    // The silent read before a write is a read too, to the person waiting.
    const QString label = phase == modBrix7::Phase::Write ? QStringLiteral("Write") : QStringLiteral("Read");
    show(label, lDone, lTotal, QStringLiteral("registers"));
}

void ProgressLine::show(const QString &szLabel, qint64 lDone, qint64 lAll, const QString &szUnit)
{
    // An operation that reports no total yet shows nothing.
    if (lAll > 0 && m_sink)
        m_sink(Text(szLabel, lDone, lAll, szUnit));
}
