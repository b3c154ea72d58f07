// SPDX-License-Identifier: Apache-2.0
#pragma once
// Judges the bench: for each thing that keeps a reader from being set up
// here, what was found and how to fix it. The facts come from BenchFacts.
#include <QJsonObject>
#include <QList>
#include <QString>

#include "session/BenchFacts.h"

struct BenchFinding {
    QString szCheck; ///< "udev rule", "groups", "ModemManager", "busy port", "HID library", "Default.ini", "configuration folder"
    bool bOk = true;
    QString szFound; ///< what was found, in one sentence
    QString szFix;   ///< what to do about it; empty when all is well

    /// {"check", "ok", "found", "fix"}; fix is null when all is well.
    QJsonObject toJson() const;
};

namespace BenchDoctor {

/// One finding for each check; the groups and busy checks give one for each
/// port they find wanting, or one that all is well.
QList<BenchFinding> Diagnose(const BenchFacts &facts);
/// Whether all is well.
bool AllWell(const QList<BenchFinding> &findings);

} // namespace BenchDoctor
