// SPDX-License-Identifier: Apache-2.0
#pragma once
// One port of `provision`: in its own thread, with its own engine and
// register module, it looks for a reader on the port, writes the settings
// file onto it and verifies the result by reading it back. Its log lines go
// to the main thread as signals, where they are printed one at a time.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include "session/SettingsDiff.h"

/// One reader's line of the provisioning summary.
struct ProvisionRow {
    QString port;      ///< as the user or the port list named it
    qint32 baud = 0;   ///< where the reader answered; 0 when none did
    QString product, serial, firmware;
    bool bFound = false;  ///< a reader answered on the port
    bool bPassed = false; ///< written and verified
    QString reason;       ///< why it failed: the step that went NG
    // For the audit trail and the change lines.
    QString device;       ///< the port's device path
    bool bWritten = false; ///< the write went through (before the verify)
    bool bWriteTried = false; ///< the write was started, or refused by the check or the backup
    QVector<SettingDifference> changes; ///< what the file changes on this reader
    QString backup;       ///< the backup saved before the write
};
Q_DECLARE_METATYPE(ProvisionRow)

class ProvisionWorker : public QObject
{
    Q_OBJECT
public:
    ProvisionWorker(const QString &szPort, const QString &szFile, const QList<qint32> &rates, bool bQuick);

    /// Saves each reader's configuration into szFolder before writing it.
    void setBackupFolder(const QString &szFolder) { m_szBackupFolder = szFolder; }

public Q_SLOTS:
    /// The whole job; run it in the worker's thread. Emits finished() last.
    void run();
    /// Stops the job at its next step; queue it from another thread.
    void cancel();

Q_SIGNALS:
    /// A log line of this port; bError: shown even with -q.
    void message(const QString &szPort, const QString &szText, bool bError);
    /// How far this port's read or write is: a status text (ProgressLine).
    void progress(const QString &szPort, const QString &szText);
    void finished(const ProvisionRow &row);

private:
    class Job;

    QString m_szPort;
    QString m_szFile;
    QList<qint32> m_Rates;
    bool m_bQuick;
    QString m_szBackupFolder;
    Job *m_pJob = nullptr; ///< while run() is running
    bool m_bCancelled = false;
};
