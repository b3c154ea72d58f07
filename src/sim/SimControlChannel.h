// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control channel on standard input and output: one command per line in,
// one reply line out, flushed at once so that a test waiting for it sees it.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class SimControlChannel : public QObject
{
    Q_OBJECT
public:
    /// Answers one command line with its reply line.
    using LineHandler = std::function<QString(const QString &line)>;

    explicit SimControlChannel(LineHandler handler, QObject *parent = nullptr);
    ~SimControlChannel() override;

    /// Writes one line to standard output and flushes it.
    static void printLine(const QByteArray &line);

signals:
    /// Standard input has ended: whoever controlled the reader is gone.
    void closed();

private:
    void onReadable();

    LineHandler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_pending;
};
