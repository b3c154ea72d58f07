// SPDX-License-Identifier: Apache-2.0
#pragma once
// One configuration written over what a reader holds, as write, defaults,
// restore and provision do it: the value check, then the backup of what the
// reader holds (when a folder is given), then the write; and the parameters
// it changes, for the screen and the audit trail. A value the check refuses,
// or a backup that could not be saved, leaves the reader untouched.
#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"
#include "session/SettingsDiff.h"
#include "session/ValueCheck.h"

class ReaderSession;

class ConfigurationWrite
{
public:
    enum class Result {
        Written,     ///< every step OK
        Refused,     ///< the value check (or the defaults file) refused it: nothing written
        NotBackedUp, ///< the backup could not be saved: nothing written
        Failed,      ///< a step NG (or Cancel): the reader may be partly written
    };

    /// szBackupFolder empty: no backup. szUnit names the unit in the
    /// backup's file name (see BackupFolder::FileName).
    explicit ConfigurationWrite(ReaderSession &session, QString szBackupFolder = QString(),
                                QString szUnit = QString());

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
    /// Where the backup went; empty when none was saved.
    QString backupPath() const { return m_szBackupPath; }
    /// Why the backup or the defaults file failed.
    QString error() const { return m_szError; }

private:
    /// The check of target and, when it passes, the backup of current.
    Result prepare(const ReaderSettings &target, const ReaderSettings &current);

    ReaderSession &m_session;
    QString m_szBackupFolder;
    QString m_szUnit;
    ValueReport m_report;
    QVector<SettingDifference> m_changes;
    QString m_szBackupPath;
    QString m_szError;
};
