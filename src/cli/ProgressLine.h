// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one progress line of a long operation on a terminal: the bulk read and
// write, the dump and the EEPROM test report how far they are, and the line
// shows the latest as a percentage (ConsoleLog decides whether it shows).
#include <QObject>
#include <QString>

#include "reader/modBrix7.h"

class ConsoleLog;
class ucCOMM;

class ProgressLine : public QObject
{
    Q_OBJECT
public:
    ProgressLine(ucCOMM &engine, modBrix7 &module, const ConsoleLog &log, QObject *parent = nullptr);

private:
    void bulkStep(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    void show(const QString &szLabel, qint64 lDone, qint64 lAll);

    const ConsoleLog &m_log;
};
