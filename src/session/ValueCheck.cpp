// SPDX-License-Identifier: Apache-2.0
#include "session/ValueCheck.h"

#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "reader/ParameterRules.h"
#include "session/FirmwareGates.h"

namespace ValueCheck {
namespace {

// Collects errors and warnings about a settings record without changing it. Check() sends number
// and text parameters through their descriptors, then each convert slot through checkEntry(), all
// adding to one ValueReport. The rules themselves come from ParameterRules, while offered() asks
// the descriptors whether a value is among the choices.
bool offered(const ParameterDescriptor &d, qint32 lValue, const FirmwareGates *gates)
{
    return ParameterDescriptors::Offers(d, lValue, [gates](ParameterGate gate) {
        return !gates || gates->Open(gate);
    });
}

void checkNumber(const ParameterDescriptor &d, qint32 lValue, const FirmwareGates *gates, ValueReport &r)
{
    const QString problem = ParameterRules::NumberProblem(d, lValue);
    if (!problem.isEmpty()) {
        r.Errors << QStringLiteral("%1=%2: %3").arg(QLatin1String(d.FileKey)).arg(lValue).arg(problem);
        // A number that breaks its rule is reported once, as an error, with no warning on top.
        return;
    }
    const QString warning = QLatin1String(d.NotFound);
    // The text names no value, so a repeat would tell nothing new; it is listed once.
    if (!offered(d, lValue, gates) && !r.Warnings.contains(warning))
        r.Warnings << warning;
}

void checkText(const QString &szWhere, const QByteArray &text, ValueReport &r)
{
    const QString problem = ParameterRules::TextProblem(text);
    if (!problem.isEmpty())
        r.Errors << szWhere + QStringLiteral(": ") + problem;
}

void checkEntry(qint32 n, const ConvertEntry &e, ValueReport &r)
{
    if (!CardTypes::byCode(e.CardType))
        return; // an empty or unrecognised slot writes its type byte alone
    const QString where = QStringLiteral("Convert(%1)").arg(n);
    const QString problem = ParameterRules::CardIdProblem(e.CardType, e.StoredID());
    // A bad ID does not end the check: the output is still examined, so one slot can add two
    // errors.
    if (!problem.isEmpty())
        r.Errors << where + QStringLiteral(": ") + problem;
    checkText(where + QStringLiteral(" output"), e.Output, r);
}

} // namespace

ValueReport Check(const ReaderSettings &s, const FirmwareGates *gates)
{
    ValueReport r;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        if (d.Kind == ParameterKind::Number)
            checkNumber(d, s.*d.Number, gates, r);
        else if (d.Kind == ParameterKind::Text)
            checkText(QLatin1String(d.FileKey), s.*d.Text, r);
    }
    for (size_t i = 0; i < s.CardInfo.size(); ++i)
        checkEntry(qint32(i) + 1, s.CardInfo[i], r);
    return r;
}

} // namespace ValueCheck
