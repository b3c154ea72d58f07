// SPDX-License-Identifier: Apache-2.0
#pragma once
// provision FILE --watch: a bench where readers are plugged in one after
// another. The readers present at the start are provisioned first (like
// --all), then every port that appears, each as soon as it appears and in a
// thread of its own; each one's row is reported the moment it is done. It
// goes on until Ctrl-C, then waits for the readers still being provisioned
// (Ctrl-C stops them too).
#include <functional>

#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

#include "cli/ProvisionPool.h"

class CliSession;
class PortArrivals;

class ProvisionStation : public QObject
{
    Q_OBJECT
public:
    /// report is called with each reader's row as it ends.
    ProvisionStation(CliSession &session, const QString &szFile,
                     std::function<void(const ProvisionRow &)> report);
    ~ProvisionStation() override;

    /// Runs until Ctrl-C; the rows reported, in the order they ended.
    QVector<ProvisionRow> run();

private:
    void startPresent();
    void onArrival(const QString &szPort, const QString &szOpen, const QString &szNode);
    void onFinished(int iIndex, const ProvisionRow &row);
    /// Whether szNode is the device the last worker on szPort opened.
    bool isProvisioned(const QString &szPort, const QString &szNode) const;
    void onInterrupt();
    /// The port as the port list shows it: "COM3 (pts/5)", "HID2 (...)".
    QString listedName(const QString &szPort);

    CliSession &m_session;
    std::function<void(const ProvisionRow &)> m_report;
    ProvisionPool m_pool;
    PortArrivals *m_arrivals = nullptr; // child
    QEventLoop m_loop;
    /// The workers of ports that were there at the start: a port without a
    /// reader among them (the machine's own serial ports) is no news.
    QSet<int> m_present;
    /// A device that arrived on a port: what to open, and its node.
    struct Arrival {
        QString szOpen;
        QString szNode;
    };
    /// Ports that appeared while a worker was on them, by the engine's name.
    QHash<QString, Arrival> m_owed;
    /// The node each port's last worker opened, by the engine's name: an
    /// arrival of the same node was looked at already.
    QHash<QString, QString> m_opened;
    QVector<ProvisionRow> m_rows;
    bool m_bStopping = false;
};
