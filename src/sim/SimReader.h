// SPDX-License-Identifier: Apache-2.0
#pragma once
// A Brix7 reader without its wire: Zelnet frames come in as bytes, answers go
// out through output(). The pseudo-terminal link and the simulated USB HID
// interface module both sit in front of this one class, so every reply rule
// lives here and nowhere else.
#include <array>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QMap>
#include <QSet>

#include "SimFault.h"

class SimReader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRegisterCount = 512;
    static constexpr int kDumpPauseMs = 700;
    static constexpr int kMaxFrameLength = 256;
    static constexpr int kMaxHeard = 8192; ///< letters kept by heard()
    using Registers = std::array<quint8, kRegisterCount>;

    explicit SimReader(QObject *parent = nullptr);

    /// Bytes from the host, in any split; each complete frame is answered at once.
    void receive(const QByteArray &bytes);

    /// The text after "A" in the answer to "V".
    void setVersionText(const QByteArray &text) { m_version = text; }
    QByteArray versionText() const { return m_version; }
    /// The text after "A," in the answer to "D".
    void setPollText(const QByteArray &text) { m_poll = text; }
    QByteArray pollText() const { return m_poll; }

    /// Lays a card on the reader: its ID goes out as a line (ID, CR LF), as a
    /// reader in serial mode sends it, and "J" reports the card until removed.
    void presentCard(int type, const QByteArray &idDigits);
    void removeCard() { m_hasCard = false; }
    bool hasCard() const { return m_hasCard; }

    void setFault(SimFault fault, bool on, int arg = 0, int arg2 = 0);
    void setFault(const SimFaultSetting &setting, bool on)
    {
        setFault(setting.fault, on, setting.arg, setting.arg2);
    }
    bool hasFault(SimFault fault) const { return m_faults.contains(fault); }

    quint8 reg(int index) const { return m_registers.at(index); }
    void setReg(int index, quint8 value) { m_registers.at(index) = value; }
    const Registers &registers() const { return m_registers; }
    void setRegisters(const Registers &registers) { m_registers = registers; }

    /// Registers whose "C" write the reader accepted, in order, since clearWrites().
    const QList<int> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    /// The first letter of every command heard since clearHeard(), in the
    /// order heard ("Y" for a dump): which of two requests came first.
    const QByteArray &heard() const { return m_heard; }
    void clearHeard() { m_heard.clear(); }

signals:
    /// Bytes the reader puts on its line after pauseMs of silence, counted
    /// from the moment it was asked or from the end of the bytes before,
    /// whichever is later.
    void output(const QByteArray &bytes, int pauseMs);
    /// A "C" command wrote a register.
    void registerWritten(int index, quint8 value);

private:
    struct Answer {
        QByteArray text;
        bool checksum = false;
    };

    void answerFrame(const QByteArray &text);
    Answer poll(const QByteArray &args) const;
    Answer readRegister(const QByteArray &args) const;
    Answer writeRegister(const QByteArray &command);
    Answer cardQuery() const;
    void sendDump();
    /// The start of an answer: held back by the delay fault.
    void sendAnswer(const QByteArray &bytes);
    /// Answer bytes on the line unless the reader is silent; garbled when asked to.
    void transmit(QByteArray bytes, int pauseMs);

    Registers m_registers;
    QByteArray m_version = "ROM-K4410,V1.02R002";
    QByteArray m_poll = "Brix7,Dual Reader";
    QByteArray m_frame;
    bool m_inFrame = false;
    bool m_hasCard = false;
    int m_cardType = 0;
    QByteArray m_cardId;
    QList<int> m_writes;
    QByteArray m_heard;
    QSet<int> m_busyWritten; ///< registers that already answered N07 once
    QMap<SimFault, int> m_faults;  ///< active faults and their arguments
    QRandomGenerator m_random;
    int m_dumpCount = 0;
    int m_commandCount = 0;  ///< commands heard since stall or lose was switched on
    int m_stallMs = 0;       ///< the stall fault's silence
    int m_answerStallMs = 0; ///< silence owed before the answer being sent
    int m_jitterMaxMs = 0;   ///< the jitter fault's longest silence
    QRandomGenerator m_jitterRandom{7u};
};
