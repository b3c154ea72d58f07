// SPDX-License-Identifier: Apache-2.0
#pragma once
// A one-shot alarm with nanosecond resolution on the monotonic clock. Byte
// times at 19200 baud are half a millisecond, finer than a QTimer can wait,
// so the line pacing waits on a timer file descriptor instead.
#include <memory>

#include <QObject>

class QSocketNotifier;

class PreciseAlarm : public QObject
{
    Q_OBJECT
public:
    explicit PreciseAlarm(QObject *parent = nullptr);
    ~PreciseAlarm() override;

    /// Nanoseconds on the monotonic clock.
    static qint64 now();

    /// Fires once at the given time (at once when it has passed); replaces any earlier alarm.
    void startAt(qint64 ns);
    void stop();

signals:
    void fired();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
