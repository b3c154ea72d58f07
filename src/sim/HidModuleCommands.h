// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command set a USB interface module answers on its control channel.
// A request is code, count n, n data bytes; a reply is 0x06 (ACK) or 0x15
// (NAK), count m, m payload bytes, and a NAK's first payload byte says why.
#include <array>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

#include "HidModuleFault.h"

class HidModuleCommands : public QObject
{
    Q_OBJECT
public:
    enum Code : quint8 {
        SetBaudRate = 1,
        SetKeyCode = 2,
        SetIODirect = 3,
        GetVersion = 4,
        GetDefaultIODirect = 5,
        GetRegister = 9,
        SetRegister = 10,
        EraseFlash = 11,
        DiscardBuffer = 0xCB,
    };
    enum Error : quint8 { BadLength = 1, Refused = 2, BadAddress = 3, Unsupported = 4 };

    static constexpr quint8 kAck = 0x06;
    static constexpr quint8 kNak = 0x15;
    static constexpr int kRegisterCount = 512;
    static constexpr int kFlashPageSize = 256;
    static constexpr int kMaxRegisterTransfer = 8;
    static constexpr quint8 kKeyboardBit = 0x10;

    explicit HidModuleCommands(QObject *parent = nullptr);

    /// Control-channel bytes from the host, in any split.
    void receive(const QByteArray &bytes);
    /// A new host: a half-received request is forgotten.
    void resetStream() { m_pending.clear(); }

    void setFault(const HidModuleFaultSetting &setting, bool on);
    bool hasFault(HidModuleFault fault) const { return m_faults.contains(fault); }

    int baudRate() const { return m_baud; }
    void setBaudRate(int baud) { m_baud = baud; }
    /// The direction byte the module reports as its default (bits 0-2).
    quint8 defaultDirect() const { return m_defaultDirect; }
    void setDefaultDirect(quint8 direct) { m_defaultDirect = direct & 0x07; }
    /// The direction byte last set by the host.
    quint8 currentDirect() const { return m_direct; }
    void setVersionText(const QByteArray &text) { m_version = text; }
    /// One of the module's own registers (commands 9, 10 and 11).
    quint8 moduleRegister(int address) const { return m_registers.at(address); }

    /// Command codes received since clearCommands(), in order.
    const QList<int> &commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }
    /// "baud=N direct=N default=N keycode=A,K,S" for the control channel.
    QString stateText() const;

signals:
    /// A reply to send to the host after delayMs.
    void reply(const QByteArray &bytes, int delayMs);
    void baudRateChanged(int baud);
    /// The host asked for the module's buffered reader output to be dropped.
    void discardRequested();

private:
    QByteArray answer(quint8 code, const QByteArray &data);
    QByteArray registerRead(const QByteArray &data) const;
    QByteArray registerWrite(const QByteArray &data);
    bool faultHits(HidModuleFault fault, quint8 code) const;

    QByteArray m_pending;
    QElapsedTimer m_lastBytes;
    QHash<HidModuleFault, int> m_faults;
    QList<int> m_commands;
    int m_baud = 19200;
    quint8 m_defaultDirect = 0x06;
    quint8 m_direct = 0x06;
    std::array<quint8, 3> m_keyCode{};
    std::array<quint8, kRegisterCount> m_registers;
    QByteArray m_version = "Brix7 USB Module V1.00";
};
