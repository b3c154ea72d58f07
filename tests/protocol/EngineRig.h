// SPDX-License-Identifier: Apache-2.0
#pragma once
// An engine wired to an in-memory transport, and the reader behaviours the
// engine tests script on it.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "support/MemoryTransport.h"
#include "protocol/ScanStore.h"
#include "protocol/ucCOMM.h"
#include "textenc/Latin1.h"

/// A Zelnet frame: STX, the text, optionally its two checksum digits, CR.
inline QByteArray zelnetFrame(const QString &text, bool bChkSum = false)
{
    QByteArray frame = "\x02" + textenc::toBytes(text);
    if (bChkSum)
        frame += QByteArray::number(ucCOMM::CalcChkSum(text), 16).rightJustified(2, '0').toUpper();
    return frame + "\r";
}

struct EngineRig
{
    MemoryTransport mem{{QStringLiteral("MEM1")}};
    /// The in-memory transport is the engine's only one: no serial port, HID
    /// library or device watcher.
    ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};

    /// The port is selected by name and opened. With bInStep, the engine has
    /// had its first query answered, as a session's first poll is: the
    /// commands a test sends go out without a resync before them. A time-out
    /// of an earlier test on the port is forgotten.
    explicit EngineRig(bool bFrameMode = true, bool bInStep = true)
    {
        ScanStore::ForgetGaveUp(QStringLiteral("MEM1"));
        engine.setReaderPattern(QStringLiteral("Brix*")); // as a session's engine has it
        engine.setCommPort(QStringLiteral("MEM1"));
        engine.setPortOpen(true);
        if (bInStep) {
            onFrame([this](const QByteArray &) { mem.feedAt(1, zelnetFrame(kVersionReply)); });
            engine.GetVersion();
            mem.onWrite = nullptr;
            mem.clearWrites();
        }
        engine.setMSCommMode(!bFrameMode);
    }
    static inline const QString kVersionReply = QStringLiteral("AROM-K4410,V1.02R002");
    static inline const QString kPollReply = QStringLiteral("A,Brix7,Dual Reader");

    /// Each complete frame written is answered with the next reply, delayMs
    /// later; an empty reply is silence. After a silence the engine gets
    /// back in step with a version query or a poll: that one is answered as
    /// a reader does, without taking a reply of the list, and counted in
    /// `resyncs`.
    void answer(QList<QByteArray> replies, int delayMs = 1)
    {
        auto queue = std::make_shared<QList<QByteArray>>(std::move(replies));
        auto silent = std::make_shared<bool>(false);
        onFrame([this, queue, delayMs, silent](const QByteArray &frame) {
            const QByteArray text = frame.mid(1, frame.size() - 2);
            if (*silent && (text == "V" || text == "D")) {
                ++resyncs;
                mem.feedAt(delayMs, zelnetFrame(text == "V" ? kVersionReply : kPollReply));
                return;
            }
            const QByteArray reply = queue->isEmpty() ? QByteArray() : queue->takeFirst();
            *silent = reply.isEmpty();
            if (!reply.isEmpty())
                mem.feedAt(delayMs, reply);
        });
    }
    int resyncs = 0;

    /// Acts as a reader over `registers`: "B" reads with a receive checksum,
    /// "C" writes answered "A"; `writes` counts the "C" commands.
    void actAsReader(QByteArray *registers, int *reads = nullptr, int *writes = nullptr)
    {
        onFrame([this, registers, reads, writes](const QByteArray &frame) {
            const QString text = textenc::fromBytes(frame.mid(1, frame.size() - 2));
            if (text.startsWith(QLatin1Char('B'))) {
                const int addr = text.mid(1).toInt(nullptr, 16);
                const QString value = QStringLiteral("%1")
                                          .arg(quint8(registers->at(addr)), 2, 16, QLatin1Char('0'))
                                          .toUpper();
                if (reads)
                    ++*reads;
                mem.feedAt(1, zelnetFrame(QLatin1Char('A') + value, true));
            } else if (text.startsWith(QLatin1Char('C'))) {
                const QStringList parts = text.mid(1, text.size() - 3).split(QLatin1Char(','));
                (*registers)[parts.at(0).toInt(nullptr, 16)] = char(parts.at(1).toInt(nullptr, 16));
                if (writes)
                    ++*writes;
                mem.feedAt(1, zelnetFrame(QStringLiteral("A")));
            }
        });
    }

    /// Calls `handler` with every complete frame (STX .. CR) the engine writes,
    /// however many CommOutput calls it took.
    void onFrame(std::function<void(const QByteArray &)> handler)
    {
        auto pending = std::make_shared<QByteArray>();
        mem.onWrite = [pending, handler](const QByteArray &bytes) {
            *pending += bytes;
            if (pending->endsWith('\r')) {
                handler(*pending);
                pending->clear();
            }
        };
    }
};
