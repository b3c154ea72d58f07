// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader operations a window is running: AutoScan, Read, Write, Default,
// the EEPROM test and the card reads. While one runs the window keeps
// everything that could start or disturb another one disabled, refuses to
// close, and skips the automatic card read. Operations nest (AutoScan runs
// the read), so this counts; began() and ended() mark the outermost one.
#include <QObject>

class OperationState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool running() const { return m_iDepth > 0; }
    /// How many operations are open, the outermost counted.
    int depth() const { return m_iDepth; }

signals:
    void began();
    void ended();

private:
    friend class OperationGuard;
    void enter();
    void leave();

    int m_iDepth = 0;
};
