// SPDX-License-Identifier: Apache-2.0
// The bulk read and write of the whole configuration, with progress lines.
#include "reader/modBrix7.h"

#include <algorithm>

#include "protocol/ucCOMM.h"
#include "reader/ReaderReplies.h"
#include "reader/ParameterDescriptors.h"
#include "reader/RegisterCodecs.h"

using namespace RegisterCodecs;

namespace {
// Keeps the sixteen lines of the convert-table step below the next half step.
double tableFraction(qint32 i) { return i / 31.0; }
} // namespace

void modBrix7::ShowStep(double dStep, const QString &szText, double dFraction)
{
    Q_EMIT OnProgress(dStep + dFraction, m_dLastStep, m_Phase);
    if (!m_ShowMsg || m_bSilent)
        return;
    m_ShowMsg(QStringLiteral("Step ") + QString::number(dStep + dFraction, 'f', 2)
              + QStringLiteral(" - ") + szText);
}

bool modBrix7::RunStep(double &dStep, const QString &szName, const std::function<bool()> &work)
{
    ShowStep(dStep, szName + QStringLiteral("..."));
    const bool ok = !Stopped() && work();
    dStep += 0.5;
    ShowStep(dStep, szName + (ok ? QStringLiteral(" OK") : QStringLiteral(" NG")));
    dStep += 0.5;
    return ok;
}

bool modBrix7::Stopped() const { return !m_oComm || m_oComm->Cancel; }

bool modBrix7::GetVersionStep(ReaderSettings &settings)
{
    if (!m_oComm)
        return false;
    const QString reply = m_oComm->GetVersion();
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
    return ReaderReplies::ProductName(reply, settings.ProductName);
}

bool modBrix7::ParameterSteps(ReaderSettings &s, const ReaderSettings *have, bool bWrite, double &step)
{
    const QString verb = bWrite ? QStringLiteral("Set") : QStringLiteral("Get");
    for (const BulkStep &bulk : ParameterDescriptors::Steps()) {
        const QString name = verb + bulk.Caption;
        const double first = step;
        const StepPartLine partLine = [&](qint32 lPart, qint32 lLast) {
            ShowStep(first, name + QStringLiteral("...%1/%2").arg(lPart).arg(lLast), tableFraction(lPart));
        };
        const bool ok = RunStep(step, name, [&] {
            for (const ParameterId id : bulk.Parameters) {
                const ParameterDescriptor &d = ParameterDescriptors::of(id);
                const bool done = bWrite ? d.Step.Write(*this, d, s, have, partLine)
                                         : d.Step.Read(*this, d, s, partLine);
                if (!done)
                    return false;
            }
            return true;
        });
        if (!ok)
            return false;
    }
    return true;
}

bool modBrix7::GetBrixInfo(ReaderSettings &settings, bool bQuick)
{
    settings.Valid = false;
    m_bQuickRead = bQuick;
    m_bImageValid = false;
    double step = 0.5;
    if (m_Phase != Phase::CompareRead) {
        m_Phase = Phase::Read;
        m_dLastStep = bQuick ? LastQuickReadStep() : LastReadStep();
    }

    if (bQuick) {
        ShowStep(step, QStringLiteral("Quick GetBrixInfo..."));
        QByteArray dump(RegisterCount, '\0');
        // A failed dump is tried once more before every read falls back to
        // one command per register.
        bool ok = !Stopped() && (m_oComm->Dump(dump) || (!Stopped() && m_oComm->Dump(dump)));
        if (ok && dump.size() == RegisterCount)
            std::copy(dump.cbegin(), dump.cend(), m_RegisterImage.begin());
        else
            ok = false;
        m_bImageValid = ok;
        step = 1.0;
        ShowStep(step, ok ? QStringLiteral("Quick GetBrixInfo OK") : QStringLiteral("Quick GetBrixInfo NG"));
    }

    const bool ok = RunStep(step, QStringLiteral("GetVersion"), [&] { return GetVersionStep(settings); })
        && RunStep(step, QStringLiteral("GetProductName"), [&] { return GetProductNameStep(settings); })
        && ParameterSteps(settings, nullptr, false, step);

    settings.Valid = ok;
    m_bQuickRead = false;
    return ok;
}

bool modBrix7::SetBrixInfo(ReaderSettings &settings, bool bQuick)
{
    ReaderSettings current;
    bool bCompare = false;
    if (bQuick) {
        m_bSilent = true;
        m_Phase = Phase::CompareRead;
        m_dLastStep = LastQuickReadStep();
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
    m_dLastStep = LastWriteStep();
    double step = 0.5;
    const bool ok = ParameterSteps(settings, bCompare ? &current : nullptr, true, step);
    m_Phase = Phase::Read;
    return ok;
}

double modBrix7::LastWriteStep()
{
    return ParameterDescriptors::Steps().size();
}

// The version and the product name are read before the parameters.
double modBrix7::LastReadStep() { return LastWriteStep() + 2; }
double modBrix7::LastQuickReadStep() { return LastReadStep() + 0.5; }
