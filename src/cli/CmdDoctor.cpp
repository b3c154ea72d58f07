// SPDX-License-Identifier: Apache-2.0
// doctor: what on this bench keeps readers from being set up, each finding
// with its fix.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "session/BenchDoctor.h"

int cmdDoctor(CliSession &s, const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(QStringLiteral("doctor takes no arguments"), s.options().command);
    const QList<BenchFinding> findings = BenchDoctor::Diagnose(BenchFacts::Gather());
    const bool bAllWell = BenchDoctor::AllWell(findings);
    if (s.options().json) {
        QJsonArray list;
        for (const BenchFinding &finding : findings)
            list.append(finding.toJson());
        stdOut().write(QJsonDocument(QJsonObject{{"ok", bAllWell}, {"findings", list}}).toJson());
    } else {
        for (const BenchFinding &finding : findings) {
            stdOut().line(QStringLiteral("%1  %2: %3")
                              .arg(finding.bOk ? QLatin1String("OK  ") : QLatin1String("FAIL"), finding.szCheck,
                                   finding.szFound));
            if (!finding.bOk)
                stdOut().line(QStringLiteral("      fix: %1").arg(finding.szFix));
        }
    }
    return bAllWell ? ExitOk : ExitFailed;
}
