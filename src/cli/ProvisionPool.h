// SPDX-License-Identifier: Apache-2.0
#pragma once
// The running ProvisionWorkers of one provisioning run, each on a reader
// thread of its own so that no reader waits for another. Their log lines and status
// lines are printed here, on the main thread, one at a time; Ctrl-C stops
// every one of them.
#include <map>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "cli/ProvisionWorker.h"

class CliSession;

class ProvisionPool : public QObject
{
    Q_OBJECT
public:
    ProvisionPool(CliSession &session, const QString &szFile);
    /// Stops the workers still running and waits for them.
    ~ProvisionPool() override;

    /// Starts provisioning szPort (see ProvisionWorker for szOpen); returns
    /// the number finished() will carry, counted from 0 in order of start.
    int start(const QString &szPort, const QString &szOpen = QString());
    /// Workers that have not finished yet.
    int running() const { return static_cast<int>(m_running.size()); }
    /// Whether a worker on szPort is running: the port as start() named it
    /// ("COM3 (pts/5)") or as the engine does ("COM3").
    bool isRunning(const QString &szPort) const;
    /// The engine's name of a port as the port list shows it: "COM3" of "COM3 (pts/5)".
    static QString portOf(const QString &szListed);

Q_SIGNALS:
    void finished(int iIndex, const ProvisionRow &row);

private:
    struct Running {
        std::unique_ptr<ProvisionWorker> worker;
        QString szPort;
    };
    void onFinished(int iIndex, const ProvisionRow &row);

    CliSession &m_session;
    QString m_szFile;
    QList<qint32> m_Rates;
    std::map<int, Running> m_running;
    /// Finished workers, destroyed once the call that reported them is over.
    std::vector<std::unique_ptr<ProvisionWorker>> m_ended;
    int m_iNext = 0;
};
