// SPDX-License-Identifier: Apache-2.0
#include "transport/clsCommPorts.h"

#include <utility>

#include <QPointer>

#include "base/EventWait.h"

#include "transport/clsCommError.h"
#include "transport/clsMSCommEvent.h"

namespace {
constexpr qint32 kReleasePauseMs = 200;
}

clsCommPorts::clsCommPorts(QObject *parent)
    : QObject(parent), m_oPortEvent(new clsMSCommEvent(this))
{
    m_oListTimer.setTimeout(50);
    connect(m_oPortEvent, &clsMSCommEvent::OnComm, this, &clsCommPorts::PortEvent_OnComm);
    connect(m_oPortEvent, &clsMSCommEvent::OnMessage, this, &clsCommPorts::PortEvent_OnMessage);
}

clsCommPorts::~clsCommPorts() = default;

void clsCommPorts::Attach(clsIMScomm *oIMSComm, bool bIsAttachToHead)
{
    if (!oIMSComm)
        return;
    if (bIsAttachToHead)
        m_attached.prepend(oIMSComm);
    else
        m_attached.append(oIMSComm);
    if (!m_current) {
        m_current = oIMSComm;
        ReadCarriedSettings(oIMSComm);
    }
}

void clsCommPorts::Attach(QObject *, clsMSCommEvent *) {}

clsIMScomm *clsCommPorts::IsPortAttach() const
{
    if (!m_current)
        throw clsCommError::PortObjectNotSet();
    return m_current;
}

void clsCommPorts::ReadCarriedSettings(clsIMScomm *o)
{
    m_cache.Break = o->Break();
    m_cache.DTREnable = o->DTREnable();
    m_cache.EOFEnable = o->EOFEnable();
    m_cache.HandShaking = o->HandShaking();
    m_cache.InBufferSize = o->InBufferSize();
    m_cache.InputLen = o->InputLen();
    m_cache.InputMode = o->InputMode();
    m_cache.NullDiscard = o->NullDiscard();
    m_cache.OutBufferSize = o->OutBufferSize();
    m_cache.ParityReplace = o->ParityReplace();
    m_cache.RThreshold = o->RThreshold();
    m_cache.RTSEnable = o->RTSEnable();
    m_cache.Settings = o->Settings();
    m_cache.SThreshold = o->SThreshold();
}

void clsCommPorts::ApplyCarriedSettings(clsIMScomm *o) const
{
    o->setBreak(m_cache.Break);
    o->setDTREnable(m_cache.DTREnable);
    o->setEOFEnable(m_cache.EOFEnable);
    o->setHandShaking(m_cache.HandShaking);
    o->setInBufferSize(m_cache.InBufferSize);
    o->setInputLen(m_cache.InputLen);
    o->setInputMode(m_cache.InputMode);
    o->setNullDiscard(m_cache.NullDiscard);
    o->setOutBufferSize(m_cache.OutBufferSize);
    o->setParityReplace(m_cache.ParityReplace);
    o->setRThreshold(m_cache.RThreshold);
    o->setRTSEnable(m_cache.RTSEnable);
    o->setSettings(m_cache.Settings);
    o->setSThreshold(m_cache.SThreshold);
}

// --- Port selection ---------------------------------------------------------

QString clsCommPorts::CommPort() const { return IsPortAttach()->CommPort(); }

void clsCommPorts::setCommPort(const QString &name)
{
    if (m_current) {
        if (m_current->PortOpen()) {
            // Closing may wait for a device, and so may the pause: the
            // owner may delete the registry meanwhile. The user's input
            // waits, as it would for a sleep.
            const QPointer<clsCommPorts> alive(this);
            m_current->setPortOpen(false);
            // The old device needs a moment before another transport may claim it.
            if (!alive || !EventWait::Sleep(this, kReleasePauseMs, QEventLoop::ExcludeUserInputEvents))
                return;
        }
        if (!m_current->IsMyCommPort(name)) {
            for (clsIMScomm *candidate : std::as_const(m_attached)) {
                if (!candidate->IsMyCommPort(name))
                    continue;
                if (m_current->PortOpen())
                    m_current->setPortOpen(false);
                m_current = candidate;
                ApplyCarriedSettings(candidate);
                break;
            }
        }
    }
    IsPortAttach()->setCommPort(name);
}

// --- Merged port list -------------------------------------------------------

void clsCommPorts::RebuildPortList()
{
    m_szPortNames.clear();
    m_szPortNamesEx.clear();
    for (clsIMScomm *transport : std::as_const(m_attached)) {
        const qint32 n = transport->NumberOfCommPorts();
        for (qint32 j = 0; j < n; ++j) {
            const QString name = transport->EnumCommPort(j).trimmed();
            if (name.isEmpty())
                continue;
            m_szPortNames.append(name);
            m_szPortNamesEx.append(transport->EnumCommPortEx(j));
        }
    }
    m_bListValid = true;
    m_oListTimer.Reset();
}

qint32 clsCommPorts::NumberOfCommPorts()
{
    RebuildPortList();
    return static_cast<qint32>(m_szPortNames.size());
}

QString clsCommPorts::EnumCommPort(qint32 Index)
{
    if (Index == 0 && (m_oListTimer.IsTimeout() || !m_bListValid))
        RebuildPortList();
    return Index >= 0 && Index < m_szPortNames.size() ? m_szPortNames.at(Index) : QString();
}

QString clsCommPorts::EnumCommPortEx(qint32 Index)
{
    if (Index == 0 && (m_oListTimer.IsTimeout() || !m_bListValid))
        RebuildPortList();
    return Index >= 0 && Index < m_szPortNamesEx.size() ? m_szPortNamesEx.at(Index) : QString();
}

// --- Events -----------------------------------------------------------------

void clsCommPorts::PortEvent_OnComm(clsIMScomm *oMSComm)
{
    if (m_current && oMSComm == m_current)
        Q_EMIT OnComm();
}

void clsCommPorts::PortEvent_OnMessage(clsIMScomm *oMSComm, const QString &szMessage)
{
    if (m_current && oMSComm == m_current)
        Q_EMIT OnMessage(szMessage);
}

// --- Carried settings: cached, then passed on -------------------------------

template <typename Field, typename Arg, typename Value>
void clsCommPorts::Carry(Field CarriedSettings::*field, void (clsIMScomm::*setter)(Arg), const Value &value)
{
    clsIMScomm *o = IsPortAttach();
    m_cache.*field = value;
    (o->*setter)(value);
}

void clsCommPorts::setBreak(bool value) { Carry(&CarriedSettings::Break, &clsIMScomm::setBreak, value); }
void clsCommPorts::setDTREnable(bool value) { Carry(&CarriedSettings::DTREnable, &clsIMScomm::setDTREnable, value); }
void clsCommPorts::setEOFEnable(bool value) { Carry(&CarriedSettings::EOFEnable, &clsIMScomm::setEOFEnable, value); }
void clsCommPorts::setHandShaking(qint32 value) { Carry(&CarriedSettings::HandShaking, &clsIMScomm::setHandShaking, value); }
void clsCommPorts::setInBufferSize(qint32 value) { Carry(&CarriedSettings::InBufferSize, &clsIMScomm::setInBufferSize, value); }
void clsCommPorts::setInputLen(qint32 value) { Carry(&CarriedSettings::InputLen, &clsIMScomm::setInputLen, value); }
void clsCommPorts::setInputMode(qint32 value) { Carry(&CarriedSettings::InputMode, &clsIMScomm::setInputMode, value); }
void clsCommPorts::setNullDiscard(bool value) { Carry(&CarriedSettings::NullDiscard, &clsIMScomm::setNullDiscard, value); }
void clsCommPorts::setOutBufferSize(qint32 value) { Carry(&CarriedSettings::OutBufferSize, &clsIMScomm::setOutBufferSize, value); }
void clsCommPorts::setParityReplace(const QString &value) { Carry(&CarriedSettings::ParityReplace, &clsIMScomm::setParityReplace, value); }
void clsCommPorts::setRThreshold(qint32 value) { Carry(&CarriedSettings::RThreshold, &clsIMScomm::setRThreshold, value); }
void clsCommPorts::setRTSEnable(bool value) { Carry(&CarriedSettings::RTSEnable, &clsIMScomm::setRTSEnable, value); }
void clsCommPorts::setSettings(const QString &value) { Carry(&CarriedSettings::Settings, &clsIMScomm::setSettings, value); }
void clsCommPorts::setSThreshold(qint32 value) { Carry(&CarriedSettings::SThreshold, &clsIMScomm::setSThreshold, value); }

QString clsCommPorts::Settings() const
{
    clsIMScomm *o = IsPortAttach();
    return o->PortOpen() ? o->Settings() : m_cache.Settings;
}

// --- Passed to the current transport ----------------------------------------

bool clsCommPorts::Break() const { return IsPortAttach()->Break(); }
bool clsCommPorts::CDHolding() const { return IsPortAttach()->CDHolding(); }
qint32 clsCommPorts::CommID() const { return IsPortAttach()->CommID(); }
bool clsCommPorts::CTSHolding() const { return IsPortAttach()->CTSHolding(); }
bool clsCommPorts::DSRHolding() const { return IsPortAttach()->DSRHolding(); }
bool clsCommPorts::DTREnable() const { return IsPortAttach()->DTREnable(); }
bool clsCommPorts::EOFEnable() const { return IsPortAttach()->EOFEnable(); }
qint32 clsCommPorts::HandShaking() const { return IsPortAttach()->HandShaking(); }
qint32 clsCommPorts::InBufferCount() const { return IsPortAttach()->InBufferCount(); }
void clsCommPorts::setInBufferCount(qint32 value) { IsPortAttach()->setInBufferCount(value); }
qint32 clsCommPorts::InBufferSize() const { return IsPortAttach()->InBufferSize(); }
QByteArray clsCommPorts::CommInput() { return IsPortAttach()->CommInput(); }
qint32 clsCommPorts::InputLen() const { return IsPortAttach()->InputLen(); }
qint32 clsCommPorts::InputMode() const { return IsPortAttach()->InputMode(); }
bool clsCommPorts::NullDiscard() const { return IsPortAttach()->NullDiscard(); }
qint32 clsCommPorts::OutBufferCount() const { return IsPortAttach()->OutBufferCount(); }
void clsCommPorts::setOutBufferCount(qint32 value) { IsPortAttach()->setOutBufferCount(value); }
qint32 clsCommPorts::OutBufferSize() const { return IsPortAttach()->OutBufferSize(); }
void clsCommPorts::CommOutput(const QByteArray &data) { IsPortAttach()->CommOutput(data); }
QString clsCommPorts::ParityReplace() const { return IsPortAttach()->ParityReplace(); }
bool clsCommPorts::PortOpen() const { return IsPortAttach()->PortOpen(); }
void clsCommPorts::setPortOpen(bool value) { IsPortAttach()->setPortOpen(value); }
qint32 clsCommPorts::RThreshold() const { return IsPortAttach()->RThreshold(); }
bool clsCommPorts::RTSEnable() const { return IsPortAttach()->RTSEnable(); }
qint32 clsCommPorts::SThreshold() const { return IsPortAttach()->SThreshold(); }
qint32 clsCommPorts::CommEvent() const { return IsPortAttach()->CommEvent(); }
bool clsCommPorts::IsMyCommPort(const QString &szPortName)
{
    return IsPortAttach()->IsMyCommPort(szPortName);
}
bool clsCommPorts::IsPS2Port() const { return IsPortAttach()->IsPS2Port(); }
