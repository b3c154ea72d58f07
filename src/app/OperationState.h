// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whether the window has a reader operation running: AutoScan, Read, Write,
// Default, the EEPROM test or a card read. It follows the reader client's one
// busy state; while it is set the window keeps everything that could start or
// disturb another operation disabled, refuses to close, and skips the
// automatic card read. began() and ended() mark its edges.
#include <QObject>

class OperationState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool running() const { return m_bRunning; }
    /// Follows the client's busyChanged().
    void setRunning(bool bRunning);

signals:
    void began();
    void ended();

private:
    bool m_bRunning = false;
};
