// SPDX-License-Identifier: Apache-2.0
#pragma once
// Undoes the line discipline's error marking (PARMRK): a data byte 0xFF
// arrives as FF FF, a byte received with a framing or parity error as
// FF 00 X, and a break as FF 00 00. The state carries over between reads,
// so a mark split across two reads is still understood.
#include <QByteArray>

class SerialLineDecoder
{
public:
    struct Result
    {
        int iErrors = 0; ///< bytes received with a framing or parity error (dropped)
        int iBreaks = 0; ///< breaks (FF 00 00; a framing error on 0x00 looks the same)
    };

    /// Appends the data bytes of raw[0..lLen) to bOut.
    Result decode(const char *raw, qsizetype lLen, QByteArray &bOut);
    Result decode(const QByteArray &bRaw, QByteArray &bOut)
    {
        return decode(bRaw.constData(), bRaw.size(), bOut);
    }
    /// Forgets a mark left open by the last read (after reopening the port).
    void reset() { m_state = State::Data; }

private:
    enum class State : unsigned char { Data, Mark, ErrorByte };
    State m_state = State::Data;
};
