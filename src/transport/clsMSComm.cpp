// SPDX-License-Identifier: Apache-2.0
#include "transport/clsMSComm.h"

#include "transport/SerialPortNames.h"
#include "transport/ZelnetPlusX.h"
#include "transport/clsMSCommEvent.h"

namespace {
// Drives a serial port by handing calls to the attached component, with fixed fallback answers
// when there is none. What it adds is a remembered settings text, taken from the component in
// Attach and setSettings and written back after an open or close, on a framing error, and when a
// DTR or RTS change has altered the line. Component events arrive in m_oMSComm_OnComm and leave
// through the relay, which is told that this transport raised them.
const QString kDefaultSettings = QStringLiteral("19200,N,8,1");
} // namespace

// Old connections are cut first, so attaching the same component twice does not deliver its events
// twice. A null object, or one of another type, gives a null cast and leaves the transport
// detached.
void clsMSComm::Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent)
{
    if (m_oMSComm)
        disconnect(m_oMSComm, nullptr, this, nullptr);
    m_oMSComm = qobject_cast<ZelnetPlusX *>(oCommObj);
    m_oMSCommEvent = oMSCommEvent;
    if (m_oMSComm) {
        m_szSettings = m_oMSComm->Settings();
        connect(m_oMSComm, &ZelnetPlusX::OnComm, this, &clsMSComm::m_oMSComm_OnComm);
        connect(m_oMSComm, &ZelnetPlusX::OnWarning, this, [this](const QString &szMessage) {
            if (m_oMSCommEvent)
                m_oMSCommEvent->RaiseOnMessage(this, szMessage);
        });
    } else {
        m_szSettings = kDefaultSettings;
    }
}

void clsMSComm::m_oMSComm_OnComm()
{
    if (m_oMSComm && m_oMSComm->PortOpen()
        && m_oMSComm->CommEvent() == CommEvents::FramingError) {
        // A framing error leaves the line out of step; start it afresh.
        m_oMSComm->setPortOpen(false);
        // Uses the component directly instead of this class's setPortOpen, so the remembered
        // settings are in place before the port opens again.
        m_oMSComm->setSettings(m_szSettings);
        m_oMSComm->setPortOpen(true);
    }
    // Reached for framing errors too, after the restart, so the listener still hears of them.
    if (m_oMSCommEvent)
        m_oMSCommEvent->RaiseOnComm(this);
}

QString clsMSComm::LastOpenError() const
{
    return m_oMSComm ? m_oMSComm->LastError() : QString();
}

QString clsMSComm::CommPort() const
{
    // Without a component the name reads "COM0".
    return QStringLiteral("COM") + QString::number(m_oMSComm ? m_oMSComm->CommPort() : 0);
}

void clsMSComm::setCommPort(const QString &name)
{
    if (!m_oMSComm)
        return;
    // Two forms are taken: a bare number such as "3", and a name beginning with COM in any case,
    // such as "com3". Any other text, the empty one included, leaves the selected port as it was.
    bool bNumeric = false;
    const int iNumber = name.toInt(&bNumeric);
    if (bNumeric) {
        m_oMSComm->setCommPort(qint16(iNumber));
    } else if (name.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0) {
        if (m_oMSComm->PortOpen())
            m_oMSComm->setPortOpen(false);
        m_oMSComm->setCommPort(qint16(SerialPortNames::numberFromName(name)));
    }
}

void clsMSComm::setPortOpen(bool value)
{
    if (!m_oMSComm)
        return;
    m_oMSComm->setPortOpen(value);
    // Written after the call whether the port opened, failed to open or closed, so the component
    // holds the remembered text in each case.
    m_oMSComm->setSettings(m_szSettings);
}

void clsMSComm::setSettings(const QString &value)
{
    if (!m_oMSComm)
        return;
    // The component's own setters put DTR and RTS back. This class's setters would compare against
    // m_szSettings, which still holds the old text here, and on an open port could undo the new
    // settings.
    const bool bDTR = m_oMSComm->DTREnable();
    const bool bRTS = m_oMSComm->RTSEnable();
    m_oMSComm->setSettings(value);
    m_oMSComm->setDTREnable(bDTR);
    m_oMSComm->setRTSEnable(bRTS);
    // Remembers what the component reports, not the text passed in, since a value may hold only a
    // rate such as "9600".
    m_szSettings = m_oMSComm->Settings();
}

void clsMSComm::setDTREnable(bool value)
{
    if (!m_oMSComm)
        return;
    m_oMSComm->setDTREnable(value);
    // If switching the line changed the settings of an open port, the remembered text is put back.
    // A closed port is left alone, because setPortOpen writes the text anyway.
    if (m_oMSComm->PortOpen() && m_oMSComm->Settings() != m_szSettings)
        m_oMSComm->setSettings(m_szSettings);
}

void clsMSComm::setRTSEnable(bool value)
{
    if (!m_oMSComm)
        return;
    m_oMSComm->setRTSEnable(value);
    if (m_oMSComm->PortOpen() && m_oMSComm->Settings() != m_szSettings)
        m_oMSComm->setSettings(m_szSettings);
}

bool clsMSComm::IsMyCommPort(const QString &szPortName)
{
    // Looks at the prefix alone and needs no component. A bare number is not claimed here,
    // although setCommPort accepts one.
    return szPortName.left(3).toUpper() == QLatin1String("COM");
}

qint32 clsMSComm::NumberOfCommPorts()
{
    return m_oMSComm ? m_oMSComm->PortCount() : 0;
}

QString clsMSComm::EnumCommPort(qint32 Index)
{
    // The component takes a 16-bit index: 32767 still fits, while 32768 would turn negative in the
    // cast below.
    if (!m_oMSComm || Index < 0 || Index > 0x7FFF)
        return QString();
    return m_oMSComm->PortName(qint16(Index));
}

// --- Passed straight to the component -----------------------------------

bool clsMSComm::CDHolding() const { return m_oMSComm && m_oMSComm->CDHolding(); }
bool clsMSComm::CTSHolding() const { return m_oMSComm && m_oMSComm->CTSHolding(); }
bool clsMSComm::DSRHolding() const { return m_oMSComm && m_oMSComm->DSRHolding(); }
void clsMSComm::setCDHolding(bool value) { if (m_oMSComm) m_oMSComm->setCDHolding(value); }
void clsMSComm::setCTSHolding(bool value) { if (m_oMSComm) m_oMSComm->setCTSHolding(value); }
void clsMSComm::setDSRHolding(bool value) { if (m_oMSComm) m_oMSComm->setDSRHolding(value); }
// Answers -1 without a component, where the other numeric readers here answer 0.
qint32 clsMSComm::CommID() const { return m_oMSComm ? m_oMSComm->CommID() : -1; }
bool clsMSComm::DTREnable() const { return m_oMSComm && m_oMSComm->DTREnable(); }
bool clsMSComm::RTSEnable() const { return m_oMSComm && m_oMSComm->RTSEnable(); }
qint32 clsMSComm::HandShaking() const { return m_oMSComm ? m_oMSComm->HandShaking() : 0; }
void clsMSComm::setHandShaking(qint32 value) { if (m_oMSComm) m_oMSComm->setHandShaking(value); }
qint32 clsMSComm::InBufferCount() const { return m_oMSComm ? m_oMSComm->InBufferCount() : 0; }
void clsMSComm::setInBufferCount(qint32 value) { if (m_oMSComm) m_oMSComm->setInBufferCount(value); }
qint32 clsMSComm::InBufferSize() const { return m_oMSComm ? m_oMSComm->InBufferSize() : 0; }
void clsMSComm::setInBufferSize(qint32 value) { if (m_oMSComm) m_oMSComm->setInBufferSize(value); }
QByteArray clsMSComm::CommInput() { return m_oMSComm ? m_oMSComm->Input() : QByteArray(); }
qint32 clsMSComm::InputLen() const { return m_oMSComm ? m_oMSComm->InputLen() : 0; }
void clsMSComm::setInputLen(qint32 value) { if (m_oMSComm) m_oMSComm->setInputLen(value); }
qint32 clsMSComm::InputMode() const { return m_oMSComm ? m_oMSComm->InputMode() : 0; }
void clsMSComm::setInputMode(qint32 value) { if (m_oMSComm) m_oMSComm->setInputMode(value); }
qint32 clsMSComm::OutBufferCount() const { return m_oMSComm ? m_oMSComm->OutBufferCount() : 0; }
void clsMSComm::setOutBufferCount(qint32 value) { if (m_oMSComm) m_oMSComm->setOutBufferCount(value); }
qint32 clsMSComm::OutBufferSize() const { return m_oMSComm ? m_oMSComm->OutBufferSize() : 0; }
void clsMSComm::setOutBufferSize(qint32 value) { if (m_oMSComm) m_oMSComm->setOutBufferSize(value); }
void clsMSComm::CommOutput(const QByteArray &data) { if (m_oMSComm) m_oMSComm->Output(data); }
bool clsMSComm::PortOpen() const { return m_oMSComm && m_oMSComm->PortOpen(); }
// Falls back to the remembered text, so the last known settings stay readable after the component
// is destroyed.
QString clsMSComm::Settings() const { return m_oMSComm ? m_oMSComm->Settings() : m_szSettings; }
qint32 clsMSComm::CommEvent() const { return m_oMSComm ? m_oMSComm->CommEvent() : 0; }
