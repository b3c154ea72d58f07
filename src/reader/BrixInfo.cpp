// SPDX-License-Identifier: Apache-2.0
// The bulk read and write of the whole configuration, with progress lines.
#include "reader/modBrix7.h"

#include <algorithm>

#include "protocol/ucCOMM.h"
#include "reader/ParameterDescriptors.h"
#include "reader/ReaderReplies.h"
#include "reader/RegisterCodecs.h"

using namespace RegisterCodecs;

namespace {
QString ofFifteen(qint32 i) { return QString::number(i) + QStringLiteral("/15"); }
// Keeps the sixteen lines of the convert-table step below the next half step.
double tableFraction(qint32 i) { return i / 31.0; }

// The version and the product name: one unit each, whatever their replies hold.
constexpr qint32 kIdentityWork = 2;
constexpr qint32 kConvertEntryWork = ConvertEntrySize + StringFieldSize;

/// Units a parameter's registers take to read, or to write (the tag
/// frequency is read before it is written, its other bits kept).
qint32 ParameterWork(const ParameterDescriptor &d, bool bWrite)
{
    switch (d.Kind) {
    case ParameterKind::Text:
        return StringFieldSize;
    case ParameterKind::Filters:
        return 2 * FilterCount;
    case ParameterKind::Convert:
        return ConvertEntryCount * kConvertEntryWork;
    default:
        return bWrite && d.Id == ParameterId::TagFrequency ? 2 : 1;
    }
}

qint32 ReadWork()
{
    qint32 n = kIdentityWork;
    for (const ParameterDescriptor &d : ParameterDescriptors::all())
        n += ParameterWork(d, false);
    return n;
}

/// What SetParameterSteps will write: with bCompare, only what differs from
/// current; the leading-zeros switch is written with the filters always.
qint32 WriteWork(const ReaderSettings &s, const ReaderSettings &c, bool bCompare)
{
    qint32 n = 0;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        if (d.Kind == ParameterKind::Filters) {
            for (qint32 i = 0; i < FilterCount; ++i)
                n += bCompare && s.CardFilter[i] == c.CardFilter[i] ? 0 : 2;
        } else if (d.Kind == ParameterKind::Convert) {
            for (qint32 i = 0; i < ConvertEntryCount; ++i)
                n += bCompare && s.CardInfo[i] == c.CardInfo[i] ? 0 : kConvertEntryWork;
        } else if (!bCompare || d.Id == ParameterId::IDWithoutLeadingZeros
                   || !ParameterDescriptors::Same(d, s, c)) {
            n += ParameterWork(d, true);
        }
    }
    return n;
}
} // namespace

void modBrix7::BeginWork(qint32 lTotal)
{
    m_lWorkDone = 0;
    m_lWorkTotal = lTotal;
    Q_EMIT OnProgress(0, m_lWorkTotal, m_Phase);
}

void modBrix7::AddWork(qint32 lUnits)
{
    if (!ImageReads())
        SetWorkDone(m_lWorkDone + lUnits);
}

void modBrix7::SetWorkDone(qint32 lDone)
{
    if (m_lWorkTotal <= 0)
        return; // no bulk operation: a single register command
    lDone = qBound(m_lWorkDone, lDone, m_lWorkTotal);
    if (lDone == m_lWorkDone)
        return;
    m_lWorkDone = lDone;
    Q_EMIT OnProgress(m_lWorkDone, m_lWorkTotal, m_Phase);
}

bool modBrix7::DumpWithProgress(QByteArray &dump)
{
    // A retried dump starts its bytes again; the bar does not go back.
    const auto connection = connect(m_oComm, &ucCOMM::OnDumpProgress, this,
                                    [this](qint32 lReceived, qint32) { SetWorkDone(lReceived); });
    const bool ok = m_oComm->Dump(dump) || (!Stopped() && m_oComm && m_oComm->Dump(dump));
    disconnect(connection);
    return ok;
}

void modBrix7::ShowStep(double dStep, const QString &szText, double dFraction)
{
    if (!m_ShowMsg || m_bSilent)
        return;
    m_ShowMsg(QStringLiteral("Step ") + QString::number(dStep + dFraction, 'f', 2)
              + QStringLiteral(" - ") + szText);
}

bool modBrix7::RunStep(double &dStep, const QString &szName, const std::function<bool()> &work)
{
    // A stopped operation ends with the NG line of the step it stopped in.
    if (Interrupted())
        return false;
    ShowStep(dStep, szName + QStringLiteral("..."));
    const bool ok = !Stopped() && work();
    dStep += 0.5;
    ShowStep(dStep, szName + (ok ? QStringLiteral(" OK") : QStringLiteral(" NG")));
    dStep += 0.5;
    return ok;
}

bool modBrix7::Stopped() const { return !m_oComm || m_oComm->Cancel; }

bool modBrix7::Interrupted() const { return Stopped() || !m_oComm->PortOpen(); }

bool modBrix7::GetVersionStep(ReaderSettings &settings)
{
    if (!m_oComm)
        return false;
    const QString reply = m_oComm->GetVersion();
    AddWork(1);
    if (!m_oComm || m_oComm->IsTimeout())
        return false;
    return ReaderReplies::SplitVersion(reply, settings.ROMSN, settings.ROMVersion);
}

bool modBrix7::GetProductNameStep(ReaderSettings &settings)
{
    if (!m_oComm)
        return false;
    // The port scan already polled the reader; ask again only without it.
    QString reply = m_oComm->AutoScanReceive();
    if (reply.isEmpty()) {
        const QString polled = m_oComm->Polling(0, true);
        if (m_oComm && !m_oComm->IsTimeout())
            reply = polled;
    }
    AddWork(1);
    return ReaderReplies::ProductName(reply, settings.ProductName);
}

bool modBrix7::GetParameterSteps(ReaderSettings &s, double &step)
{
    const auto run = [&](const char *name, const std::function<bool()> &work) {
        return RunStep(step, QString::fromLatin1(name), work);
    };
    if (!run("GetPrefix", [&] { return GetPrefix(s.Prefix); })
        || !run("GetPostfix", [&] { return GetPostfix(s.Postfix); })
        || !run("GetOnRemove", [&] { return GetOnRemove(s.OnRemove); })
        || !run("GetBaudrate", [&] { return GetBaudrate(s.Baudrate); })
        || !run("GetLanguage", [&] { return GetLanguage(s.Language); })
        || !run("GetTagFrequency", [&] { return GetTagFrequency(s.TagFrequency); })
        || !run("GetUsbInterface", [&] { return GetUsbInterface(s.UsbInterface); })
        || !run("GetKeyboardOutput", [&] { return GetKeyboardOutput(s.KeyboardOutput); })
        || !run("GetBuzzerEnabled", [&] { return GetBuzzerEnabled(s.BuzzerEnabled); })
        || !run("GetDelimiter", [&] { return GetDelimiter(s.Delimiter); })
        || !run("GetDisplayCardType", [&] { return GetDisplayCardType(s.DisplayCardType); })
        || !run("GetCardConvert", [&] { return GetCardConvert(s.CardConvert); })
        || !run("GetUseRightKeypad", [&] { return GetUseRightKeypad(s.UseRightKeypad); })
        || !run("GetCardNumericSys", [&] { return GetCardNumericSys(s.CardNumericSys); })
        || !run("GetCardNumericSeq", [&] { return GetCardNumericSeq(s.CardNumericSeq); })
        || !run("GetEMCardNumericSeq", [&] { return GetEMCardNumericSeq(s.EMCardNumericSeq); }))
        return false;

    if (!run("GetCardFilter", [&] {
            for (qint32 i = 0; i < FilterCount; ++i) {
                if (!GetCardFilter(i, s.CardFilter[i]))
                    return false;
            }
            return GetIDWithoutLeadingZeros(s.IDWithoutLeadingZeros);
        }))
        return false;

    return run("GetCardInfo", [&] {
        for (qint32 i = 0; i < ConvertEntryCount; ++i) {
            ShowStep(step, QStringLiteral("GetCardInfo...") + ofFifteen(i), tableFraction(i));
            if (!GetCardInfo(i, s.CardInfo[i]))
                return false;
        }
        return true;
    });
}

bool modBrix7::GetBrixInfo(ReaderSettings &settings, bool bQuick)
{
    settings.Valid = false;
    m_bQuickRead = bQuick;
    m_bImageValid = false;
    double step = 0.5;
    if (m_Phase != Phase::CompareRead)
        m_Phase = Phase::Read;
    constexpr qint32 kDumpWork = 2 * RegisterCount; // the dump's two readings
    BeginWork(bQuick ? kDumpWork + kIdentityWork : ReadWork());

    if (bQuick) {
        ShowStep(step, QStringLiteral("Quick GetBrixInfo..."));
        QByteArray dump(RegisterCount, '\0');
        // A failed dump is tried once more before every read falls back to
        // one command per register.
        bool ok = !Stopped() && DumpWithProgress(dump);
        if (ok && dump.size() == RegisterCount)
            std::copy(dump.cbegin(), dump.cend(), m_RegisterImage.begin());
        else
            ok = false;
        m_bImageValid = ok;
        step = 1.0;
        ShowStep(step, ok ? QStringLiteral("Quick GetBrixInfo OK") : QStringLiteral("Quick GetBrixInfo NG"));
        if (!ok) {
            // The registers are now read one by one, after the dump's share.
            m_lWorkTotal = kDumpWork + ReadWork();
            SetWorkDone(kDumpWork);
        }
    }

    const bool ok = RunStep(step, QStringLiteral("GetVersion"), [&] { return GetVersionStep(settings); })
        && RunStep(step, QStringLiteral("GetProductName"), [&] { return GetProductNameStep(settings); })
        && GetParameterSteps(settings, step);

    settings.Valid = ok;
    m_bQuickRead = false;
    if (ok)
        SetWorkDone(m_lWorkTotal);
    m_lWorkTotal = 0;
    return ok;
}

bool modBrix7::SetParameterSteps(ReaderSettings &s, const ReaderSettings &c, bool bCompare,
                                 double &step)
{
    const auto run = [&](const char *name, const std::function<bool()> &work) {
        return RunStep(step, QString::fromLatin1(name), work);
    };
    // An unchanged field counts as written.
    const auto field = [&](const char *name, const auto &want, const auto &have, auto set) {
        return run(name, [&] { return (bCompare && want == have) || (this->*set)(want); });
    };
    if (!field("SetPrefix", s.Prefix, c.Prefix, &modBrix7::SetPrefix)
        || !field("SetPostfix", s.Postfix, c.Postfix, &modBrix7::SetPostfix)
        || !field("SetOnRemove", s.OnRemove, c.OnRemove, &modBrix7::SetOnRemove)
        || !field("SetBaudrate", s.Baudrate, c.Baudrate, &modBrix7::SetBaudrate)
        || !field("SetLanguage", s.Language, c.Language, &modBrix7::SetLanguage)
        || !field("SetTagFrequency", s.TagFrequency, c.TagFrequency, &modBrix7::SetTagFrequency)
        || !field("SetUsbInterface", s.UsbInterface, c.UsbInterface, &modBrix7::SetUsbInterface)
        || !field("SetKeyboardOutput", s.KeyboardOutput, c.KeyboardOutput, &modBrix7::SetKeyboardOutput)
        || !field("SetBuzzerEnabled", s.BuzzerEnabled, c.BuzzerEnabled, &modBrix7::SetBuzzerEnabled)
        || !field("SetDelimiter", s.Delimiter, c.Delimiter, &modBrix7::SetDelimiter)
        || !field("SetDisplayCardType", s.DisplayCardType, c.DisplayCardType, &modBrix7::SetDisplayCardType)
        || !field("SetCardConvert", s.CardConvert, c.CardConvert, &modBrix7::SetCardConvert)
        || !field("SetUseRightKeypad", s.UseRightKeypad, c.UseRightKeypad, &modBrix7::SetUseRightKeypad)
        || !field("SetCardNumericSys", s.CardNumericSys, c.CardNumericSys, &modBrix7::SetCardNumericSys)
        || !field("SetCardNumericSeq", s.CardNumericSeq, c.CardNumericSeq, &modBrix7::SetCardNumericSeq)
        || !field("SetEMCardNumericSeq", s.EMCardNumericSeq, c.EMCardNumericSeq,
                  &modBrix7::SetEMCardNumericSeq))
        return false;

    if (!run("SetCardFilter", [&] {
            for (qint32 i = 0; i < FilterCount; ++i) {
                if (!(bCompare && s.CardFilter[i] == c.CardFilter[i]) && !SetCardFilter(i, s.CardFilter[i]))
                    return false;
            }
            return SetIDWithoutLeadingZeros(s.IDWithoutLeadingZeros);
        }))
        return false;

    return run("SetCardInfo", [&] {
        for (qint32 i = 0; i < ConvertEntryCount; ++i) {
            ShowStep(step, QStringLiteral("SetCardInfo...") + ofFifteen(i), tableFraction(i));
            if (!(bCompare && s.CardInfo[i] == c.CardInfo[i]) && !SetCardInfo(i, s.CardInfo[i]))
                return false;
        }
        return true;
    });
}

bool modBrix7::SetBrixInfo(ReaderSettings &settings, bool bQuick)
{
    ReaderSettings current;
    bool bCompare = false;
    if (bQuick) {
        m_bSilent = true;
        m_Phase = Phase::CompareRead;
        bCompare = GetBrixInfo(current, true);
        m_bSilent = false;
    }
    return WriteParameters(settings, current, bCompare);
}

bool modBrix7::SetBrixInfo(ReaderSettings &settings, const ReaderSettings &current)
{
    return WriteParameters(settings, current, true);
}

bool modBrix7::WriteParameters(ReaderSettings &settings, const ReaderSettings &current, bool bCompare)
{
    m_Phase = Phase::Write;
    BeginWork(WriteWork(settings, current, bCompare));
    double step = 0.5;
    const bool ok = SetParameterSteps(settings, current, bCompare, step);
    if (ok)
        SetWorkDone(m_lWorkTotal);
    m_lWorkTotal = 0;
    m_Phase = Phase::Read;
    return ok;
}
