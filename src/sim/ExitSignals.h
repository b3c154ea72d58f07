// SPDX-License-Identifier: Apache-2.0
#pragma once
// SIGTERM, SIGINT and SIGHUP as an ordinary event: the program leaves its
// event loop and closes its pseudo-terminal instead of dying mid-write.
#include <memory>

#include <QObject>

class QSocketNotifier;

class ExitSignals : public QObject
{
    Q_OBJECT
public:
    /// Blocks the signals for the whole process; call before any thread starts.
    static void block();

    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

signals:
    void exitRequested();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
