// SPDX-License-Identifier: Apache-2.0
#pragma once
// One configuration written over what a reader holds, as write, defaults,
// restore and provision do it: the value check, then the backup of what the
// reader holds (when a folder is given), then the write, then (when asked)
// the read-back that confirms the reader holds it; and the parameters it
// changes, for the screen and the audit trail: for a write that stopped
// part-way, which of them reached the reader (WriteAccount). A value the
// check refuses, or a backup that could not be saved, leaves the reader
// untouched.
#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"
#include "session/SettingsDiff.h"
#include "session/ReaderSession.h"
#include "session/ValueCheck.h"
#include "session/WriteAccount.h"

class ConfigurationWrite
{
public:
    enum class Result {
        Written,     ///< every step OK
        Refused,     ///< the value check (or the defaults file) refused it: nothing written
        NotBackedUp, ///< the backup could not be saved: nothing written
        Failed,      ///< a step NG (or Cancel): the reader may be partly written (account())
        Differs,     ///< every step OK, but the read-back found other values (readBack())
        NotReadBack, ///< every step OK, but the read-back could not be made
    };
    /// What is read back after a write that ended.
    enum class Verify {
        None,          ///< nothing: the caller checks for itself (provision) or was told not to
        Configuration, ///< every register, one dump (write, defaults, restore)
        Registers,     ///< the registers the write sent (set)
    };

    /// szBackupFolder empty: no backup. szUnit names the unit in the
    /// backup's file name (see BackupFolder::FileName).
    explicit ConfigurationWrite(ReaderSession &session, QString szBackupFolder = QString(),
                                QString szUnit = QString(), Verify verify = Verify::None);

    /// Writes target over current, what the reader held when just read: in
    /// quick mode only what differs, else every parameter.
    Result write(ReaderSettings &target, const ReaderSettings &current, bool bQuick);
    /// The defaults file at szPath over current, with the defaults
    /// procedure (ReaderSession::writeDefaults); written receives the record.
    Result writeDefaults(const QString &szPath, const ReaderSettings &current, ReaderSettings &written,
                         bool bQuick);

    /// The value check's findings.
    const ValueReport &report() const { return m_report; }
    /// Each parameter the write changes: readerValue old, fileValue new.
    const QVector<SettingDifference> &changes() const { return m_changes; }
    /// Which changes reached the reader: all of them after a write that ended,
    /// all but those a read-back found the reader did not keep.
    const WriteAccount &account() const { return m_account; }
    /// The read-back of a write that ended (when one was asked for).
    const ReadBack &readBack() const { return m_readBack; }
    /// Where the backup went; empty when none was saved.
    QString backupPath() const { return m_szBackupPath; }
    /// Why the backup or the defaults file failed.
    QString error() const { return m_szError; }

private:
    /// The check of target and, when it passes, the backup of current.
    Result prepare(const ReaderSettings &target, const ReaderSettings &current);
    /// The write's result, its account and its read-back of written.
    Result finish(ReaderSession::WriteResult result, const ReaderSettings &written);

    ReaderSession &m_session;
    QString m_szBackupFolder;
    QString m_szUnit;
    Verify m_verify;
    ValueReport m_report;
    WriteAccount m_account;
    ReadBack m_readBack;
    QVector<SettingDifference> m_changes;
    QString m_szBackupPath;
    QString m_szError;
};
