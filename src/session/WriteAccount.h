// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a write did to a reader, as far as the host can know it.
//
// A write cut short (a step NG, Cancel, an unplug) is accounted for from the
// registers it sent (modBrix7::WriteJournal): each parameter it set out to
// change reached the reader (every register it needed was acknowledged), was
// being sent when it stopped (it may hold part of the change: a convert entry
// whose ID went and whose text did not, a register whose answer never came),
// or was never sent.
//
// A write that ended is read back: the reader's registers against what was
// meant, by the write's own comparison and encoding (modBrix7::RegistersToWrite),
// so a parameter differs exactly when writing it again would change a register.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "reader/ReaderSettings.h"
#include "reader/modBrix7.h"
#include "session/SettingsDiff.h"

struct WriteAccount {
    QVector<SettingDifference> changed;    ///< reached the reader: readerValue old, fileValue new
    QVector<SettingDifference> partial;    ///< being sent when the write stopped
    QVector<SettingDifference> notWritten; ///< never sent

    /// changes, what the write set out to change, sorted by what journal
    /// says was sent.
    static WriteAccount Of(const QVector<SettingDifference> &changes, const QList<modBrix7::RegisterWrite> &journal);
    /// A write that ended: every change reached the reader.
    static WriteAccount Complete(const QVector<SettingDifference> &changes);

    qsizetype total() const { return changed.size() + partial.size() + notWritten.size(); }
    /// Whether any change may have reached the reader.
    bool touched() const { return !changed.isEmpty() || !partial.isEmpty(); }
    /// "Reader partly written: N of M changes reached it; Read to check";
    /// empty when no change may have reached it.
    QString summary() const;
    /// For a write that stopped: one line per parameter, each list in turn
    /// ("Changed Language: 255 -> 2", "Convert(3) may hold part of the
    /// change: ...", "Baudrate not written: 19200 -> 4800"), then the summary
    /// or what the reader holds.
    QStringList lines() const;

    /// The registers the parameter of a diff key lives in ("Baudrate",
    /// "Filter_Start(3)", "Convert(2)"); none for a key of no parameter.
    static QList<qint32> RegistersOf(const QString &szKey);
    /// The diff key of the parameter register lAddr belongs to; empty for none.
    static QString KeyOf(qint32 lAddr);
};

/// A write read back.
struct ReadBack {
    enum class Status {
        Agrees,  ///< the reader holds what was meant
        Differs, ///< differences names the parameters it holds otherwise
        NotRead, ///< the registers could not be read back (szError says why)
    };
    Status status = Status::NotRead;
    /// readerValue: what the reader holds; fileValue: what was written.
    QVector<SettingDifference> differences;
    /// What the reader holds, decoded from a whole read-back; the meant
    /// configuration when only the written registers were read back.
    ReaderSettings held;
    QString szError;

    bool agrees() const { return status == Status::Agrees; }
    /// Whether d's key is one of the differences.
    bool differs(const QString &szKey) const;
    /// "Read back OK", or one "Read back NG" line per difference, or why it
    /// could not be read.
    QStringList lines() const;

    /// The registers image (512 bytes) against target through module's
    /// own codecs; nothing is sent.
    static ReadBack Compare(modBrix7 &module, const QByteArray &image, const ReaderSettings &target);
};
