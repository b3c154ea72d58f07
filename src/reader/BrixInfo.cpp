// SPDX-License-Identifier: Apache-2.0
// The bulk read and write of the whole configuration, with progress lines.
#include "reader/modBrix7.h"

#include <algorithm>
#include <utility>

#include <QScopedValueRollback>

#include "protocol/ucCOMM.h"
#include "reader/ParameterDescriptors.h"
#include "reader/ReaderReplies.h"
#include "reader/RegisterCodecs.h"

using namespace RegisterCodecs;

namespace {
// Keeps the sixteen lines of the convert-table step below the next half step.
double tableFraction(qint32 i) { return i / 31.0; }

// The version and the product name: one unit each, whatever their replies hold.
constexpr qint32 kIdentityWork = 2;

/// Units of writing one entry of d (see ParameterDescriptors::Entries): one
/// per register, twice over where the codec keeps the register's other bits
/// and so reads it first.
qint32 EntryWriteWork(const ParameterDescriptor &d)
{
    const qint32 n = ParameterDescriptors::RegisterTotal(d) / ParameterDescriptors::Entries(d);
    return d.Codec == RegisterCodec::LowTwoBits ? 2 * n : n;
}

/// One unit per register read, the version and the product name included.
qint32 ReadWork()
{
    qint32 n = kIdentityWork;
    for (const ParameterDescriptor &d : ParameterDescriptors::all())
        n += ParameterDescriptors::RegisterTotal(d);
    return n;
}

/// What ParameterSteps will write: with bCompare, only the entries that
/// differ from current, and what is written always.
qint32 WriteWork(const ReaderSettings &s, const ReaderSettings &c, bool bCompare)
{
    qint32 n = 0;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        const bool bSkipSame = bCompare && !d.Step.WrittenAlways;
        for (qint32 i = 0; i < ParameterDescriptors::Entries(d); ++i)
            n += bSkipSame && ParameterDescriptors::SameEntry(d, s, c, i) ? 0 : EntryWriteWork(d);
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
    const bool ok = m_oComm->Dump(dump) || (!Stopped() && m_oComm->Dump(dump));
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
    if (m_oComm->IsTimeout())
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
        if (!m_oComm->IsTimeout())
            reply = polled;
    }
    AddWork(1);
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
                const ReaderSettings *compared = d.Step.WrittenAlways ? nullptr : have;
                const bool done = bWrite ? d.Step.Write(*this, d, s, compared, partLine)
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
        && ParameterSteps(settings, nullptr, false, step);

    settings.Valid = ok;
    m_bQuickRead = false;
    if (ok)
        SetWorkDone(m_lWorkTotal);
    m_lWorkTotal = 0;
    return ok;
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

bool modBrix7::DecodeImage(const RegisterImage &image, ReaderSettings &settings)
{
    // The steps' own read functions on the image, so that a restored image
    // means to the reader exactly what its dump meant to a quick read.
    const QScopedValueRollback keepImage(m_RegisterImage, image);
    const QScopedValueRollback keepQuick(m_bQuickRead, true);
    const QScopedValueRollback keepValid(m_bImageValid, true);
    const StepPartLine noLine = [](qint32, qint32) {};
    for (const BulkStep &bulk : ParameterDescriptors::Steps()) {
        for (const ParameterId id : bulk.Parameters) {
            const ParameterDescriptor &d = ParameterDescriptors::of(id);
            if (!d.Step.Read(*this, d, settings, noLine))
                return false;
        }
    }
    return true;
}

bool modBrix7::RegistersToWrite(const RegisterImage &image, const ReaderSettings &settings, QList<qint32> &registers)
{
    ReaderSettings held = settings;
    ReaderSettings wanted = settings; // the write normalises its filters in place
    if (!DecodeImage(image, held))
        return false;
    const QScopedValueRollback keepImage(m_RegisterImage, image);
    const QScopedValueRollback keepQuick(m_bQuickRead, true);
    const QScopedValueRollback keepValid(m_bImageValid, true);
    const QScopedValueRollback keepDry(m_dryRun, true);
    m_DryChanges.clear();
    const StepPartLine noLine = [](qint32, qint32) {};
    for (const BulkStep &bulk : ParameterDescriptors::Steps()) {
        for (const ParameterId id : bulk.Parameters) {
            const ParameterDescriptor &d = ParameterDescriptors::of(id);
            d.Step.Write(*this, d, wanted, d.Step.WrittenAlways ? nullptr : &held, noLine);
        }
    }
    registers = std::exchange(m_DryChanges, {});
    return true;
}

bool modBrix7::WriteParameters(ReaderSettings &settings, const ReaderSettings &current, bool bCompare)
{
    m_Phase = Phase::Write;
    m_WriteJournal.clear();
    BeginWork(WriteWork(settings, current, bCompare));
    double step = 0.5;
    const bool ok = ParameterSteps(settings, bCompare ? &current : nullptr, true, step);
    if (ok)
        SetWorkDone(m_lWorkTotal);
    m_lWorkTotal = 0;
    m_Phase = Phase::Read;
    return ok;
}
