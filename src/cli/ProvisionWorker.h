// SPDX-License-Identifier: Apache-2.0
#pragma once
// One port of `provision`: on a reader thread of its own (a ReaderClient, the
// same door the window uses), it looks for a reader on the port, writes the
// settings file onto it (unless the reader holds it already) and verifies
// the result by reading it back. Its log lines come back to this object's
// thread as signals, where they are printed one at a time.
#include <atomic>
#include <memory>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include "session/SettingsDiff.h"
#include "session/WriteAccount.h"

#include "session/PortDetails.h"

class ReaderClient;

/// One reader's line of the provisioning summary.
struct ProvisionRow {
    QString port;      ///< as the user or the port list named it
    PortDetails unit;  ///< the port's device and the unit's identity, where the system has one
    qint32 baud = 0;   ///< where the reader answered; 0 when none did
    QString product, serial, firmware;
    bool bFound = false;  ///< a reader answered on the port
    bool bPassed = false; ///< written and verified, or already set
    bool bInterrupted = false; ///< Ctrl-C stopped it before it ended
    /// The port's device went before the port could be opened (a reader
    /// pulled out at once): there was never a reader to provision.
    bool bGone = false;
    QString node;         ///< the device node the port led to as it was opened (PortArrivals::nodeOf)
    QString reason;       ///< why it failed: the step that went NG; "already set" for a pass without a write
    // For the audit trail and the change lines.
    QString device;       ///< the port's device path
    bool bWritten = false; ///< the write went through (before the verify)
    bool bWriteTried = false; ///< the write was started, or refused by the check or the backup
    /// What the file changes on this reader, sorted by what reached it: all
    /// of it after a write that ended (WriteAccount).
    WriteAccount account;
    QString backup;       ///< the backup saved before the write
};
Q_DECLARE_METATYPE(ProvisionRow)

class ProvisionWorker : public QObject
{
    Q_OBJECT
public:
    /// szPort names the port in the log and the row; szOpen, when given, is
    /// what the reader thread's engine opens instead (a HID device's text).
    ProvisionWorker(const QString &szPort, const QString &szFile, const QList<qint32> &rates, bool bQuick,
                    const QString &szOpen = QString());
    /// Stops the job and waits for the reader thread to end.
    ~ProvisionWorker() override;

    /// Saves each reader's configuration into szFolder before writing it.
    void setBackupFolder(const QString &szFolder) { m_szBackupFolder = szFolder; }

    /// Starts the whole job on the reader thread; finished() comes last.
    void run();
    /// Stops the job at its next step; from any thread.
    void cancel();

Q_SIGNALS:
    /// A log line of this port; bError: shown even with -q.
    void message(const QString &szPort, const QString &szText, bool bError);
    /// How far this port's read or write is: a status text (ProgressLine).
    void progress(const QString &szPort, const QString &szText);
    void finished(const ProvisionRow &row);

private:
    class Job;
    struct Outcome;

    /// A line of the reader thread: the step lines, the engine's errors, the scan.
    void onLine(const QString &szText);
    void onOutcome(const Outcome &outcome);

    QString m_szPort;
    QString m_szOpen;
    QString m_szFile;
    QList<qint32> m_Rates;
    bool m_bQuick;
    QString m_szBackupFolder;
    std::unique_ptr<ReaderClient> m_client;
    std::atomic<bool> m_cancelled{false};
    QString m_szLastNg;   ///< the last NG line: the step that failed, with its refusal code
    QString m_szRefusal;  ///< "Err=N05" since the last OK or NG line
};
