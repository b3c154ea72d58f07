// SPDX-License-Identifier: Apache-2.0
#include "session/ProgressLine.h"

#include "protocol/ucCOMM.h"
#include "session/ReaderClient.h"

// Turns the progress signals of bulk transfers, dumps and EEPROM tests into status texts and hands
// them to one sink. Either constructor connects its source to the same three slots; each slot
// builds its text through a static function that ends in Text, and show passes it on.
ProgressLine::ProgressLine(ucCOMM &engine, modBrix7 &module, Sink sink, QObject *parent)
    : QObject(parent), m_sink(std::move(sink))
{
    connect(&module, &modBrix7::OnProgress, this, &ProgressLine::showBulk);
    connect(&engine, &ucCOMM::OnDumpProgress, this, &ProgressLine::showDump);
    connect(&module, &modBrix7::OnEepromProgress, this, &ProgressLine::showEeprom);
}

ProgressLine::ProgressLine(ReaderClient &client, Sink sink, QObject *parent)
    : QObject(parent), m_sink(std::move(sink))
{
    connect(&client, &ReaderClient::workProgress, this, &ProgressLine::showBulk);
    connect(&client, &ReaderClient::dumpProgress, this, &ProgressLine::showDump);
    connect(&client, &ReaderClient::eepromProgress, this, &ProgressLine::showEeprom);
}

QString ProgressLine::Text(const QString &szLabel, qint64 lDone, qint64 lAll, const QString &szUnit)
{
    // Also keeps the division below from dividing by zero; show drops the empty text.
    if (lAll <= 0)
        return QString();
    // A count outside the range is clamped, so 1030 of 1024 shows as 1024/1024 and never above
    // 100%.
    const qint64 lShown = qBound<qint64>(0, lDone, lAll);
    QString text = QStringLiteral("%1 %2/%3").arg(szLabel).arg(lShown).arg(lAll);
    if (!szUnit.isEmpty())
        text += QLatin1Char(' ') + szUnit;
    // Integer division rounds down: 529 of 530 gives 99, and 100 appears only when everything is
    // done.
    return text + QStringLiteral(" (%1%)").arg(lShown * 100 / lAll);
}

QString ProgressLine::BulkText(qint32 lDone, qint32 lTotal, modBrix7::Phase phase)
{
    // The silent read before a write is a read too, to the person waiting.
    const QString label = phase == modBrix7::Phase::Write ? QStringLiteral("Write") : QStringLiteral("Read");
    return Text(label, lDone, lTotal, QStringLiteral("registers"));
}

QString ProgressLine::DumpText(qint32 lReceived, qint32 lExpected)
{
    return Text(QStringLiteral("Dump"), lReceived, lExpected, QStringLiteral("bytes"));
}

QString ProgressLine::EepromText(quint8 bPattern, qint32 lBlock, qint32 lBlocks)
{
    // Two patterns, 0xA5 and then 0xFF, each written block by block.
    const qint32 lPattern = bPattern == 0xA5 ? 0 : 1;
    // lBlock counts from zero, hence the + 1. With 64 blocks, block 0 of the second pattern gives
    // 64 + 0 + 1 = 65 of 128, shown as 50%. The casts make the arithmetic 64-bit.
    return Text(QStringLiteral("Test EEPROM"), qint64(lPattern) * lBlocks + lBlock + 1, 2 * qint64(lBlocks),
                QStringLiteral("blocks"));
}

void ProgressLine::showBulk(qint32 lDone, qint32 lTotal, modBrix7::Phase phase)
{
    show(BulkText(lDone, lTotal, phase));
}

void ProgressLine::showDump(qint32 lReceived, qint32 lExpected)
{
    show(DumpText(lReceived, lExpected));
}

void ProgressLine::showEeprom(quint8 bPattern, qint32 lBlock, qint32 lBlocks)
{
    show(EepromText(bPattern, lBlock, lBlocks));
}

void ProgressLine::show(const QString &szText)
{
    // The sink may be empty, and calling an empty std::function would throw.
    if (!szText.isEmpty() && m_sink)
        m_sink(szText);
}
