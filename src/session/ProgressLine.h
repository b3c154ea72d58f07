// SPDX-License-Identifier: Apache-2.0
#pragma once
// The progress of a long operation as one status text: the bulk read and
// write, the dump and the EEPROM test report how far they are, and the text
// says how much of how much is done ("Read 120/530 registers (22%)",
// "Dump 512/1024 bytes (50%)"). The session passes it on as its progress
// signal; where the text goes is the front end's: the console's status
// line, or a provisioning worker's signal to it.
#include <functional>

#include <QObject>
#include <QString>

#include "reader/modBrix7.h"

class ReaderClient;
class ucCOMM;

class ProgressLine : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(const QString &szText)>;

    ProgressLine(ucCOMM &engine, modBrix7 &module, Sink sink, QObject *parent = nullptr);
    /// The same from a reader thread's door, on the client's thread.
    ProgressLine(ReaderClient &client, Sink sink, QObject *parent = nullptr);

    /// "Label done/all unit (percent%)"; the unit may be empty.
    static QString Text(const QString &szLabel, qint64 lDone, qint64 lAll, const QString &szUnit = QString());
    /// The text of each kind of progress, from the numbers its event gives;
    /// empty while the whole is not known (lTotal 0).
    static QString BulkText(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    static QString DumpText(qint32 lReceived, qint32 lExpected);
    static QString EepromText(quint8 bPattern, qint32 lBlock, qint32 lBlocks);

private:
    void showBulk(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    void showDump(qint32 lReceived, qint32 lExpected);
    void showEeprom(quint8 bPattern, qint32 lBlock, qint32 lBlocks);
    void show(const QString &szText);

    Sink m_sink;
};
