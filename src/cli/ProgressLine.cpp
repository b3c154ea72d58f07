// SPDX-License-Identifier: Apache-2.0
#include "cli/ProgressLine.h"

#include "cli/ConsoleLog.h"
#include "protocol/ucCOMM.h"

ProgressLine::ProgressLine(ucCOMM &engine, modBrix7 &module, const ConsoleLog &log, QObject *parent)
    : QObject(parent), m_log(log)
{
    connect(&module, &modBrix7::OnProgress, this, &ProgressLine::bulkStep);
    connect(&engine, &ucCOMM::OnDumpProgress, this,
            [this](qint32 lReceived, qint32 lExpected) { show(QStringLiteral("Dump"), lReceived, lExpected); });
    connect(&module, &modBrix7::OnEepromProgress, this, [this](quint8 bPattern, qint32 lBlock, qint32 lBlocks) {
        // Two patterns, 0xA5 and then 0xFF, each written block by block.
        const qint32 lPattern = bPattern == 0xA5 ? 0 : 1;
        show(QStringLiteral("Test EEPROM"), qint64(lPattern) * lBlocks + lBlock + 1, 2 * qint64(lBlocks));
    });
}

void ProgressLine::bulkStep(qint32 lDone, qint32 lTotal, modBrix7::Phase phase)
{
    const QString label = phase == modBrix7::Phase::Write ? QStringLiteral("Write") : QStringLiteral("Read");
    show(label, lDone, lTotal);
}

void ProgressLine::show(const QString &szLabel, qint64 lDone, qint64 lAll)
{
    if (lAll <= 0)
        return;
    m_log.progress(szLabel, int(lDone * 100 / lAll));
}
