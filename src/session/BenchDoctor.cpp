// SPDX-License-Identifier: Apache-2.0
#include "session/BenchDoctor.h"

#include <QJsonValue>

#include <algorithm>

#include "transport/PortAccess.h"

namespace {

/// The fix that brings a package's file back.
const QString kReinstall = QStringLiteral("reinstall the package brix-cli (sudo apt install --reinstall brix-cli)");

// A passed check carries an empty fix, which toJson turns into null.
BenchFinding ok(const QString &szCheck, const QString &szFound)
{
    return {szCheck, true, szFound, QString()};
}

// A failed check must bring a fix: what was found tells the user the state, the fix tells them
// what to do about it.
BenchFinding wanting(const QString &szCheck, const QString &szFound, const QString &szFix)
{
    return {szCheck, false, szFound, szFix};
}

// One installed copy is enough, whichever folder holds it. The folders searched are named only on
// failure, where the user needs to know where a copy was expected.
BenchFinding udevRule(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("udev rule");
    if (!facts.ruleFiles.isEmpty())
        return ok(szCheck, QStringLiteral("%1 is installed: %2")
                               .arg(QLatin1String(BenchFacts::kRuleFile), facts.ruleFiles.join(QLatin1String(", "))));
    return wanting(szCheck,
                   QStringLiteral("%1 is not installed (looked in %2)")
                       .arg(QLatin1String(BenchFacts::kRuleFile), facts.ruleFolders.join(QLatin1String(", "))),
                   QStringLiteral("install the package brix-cli, which puts it in /usr/lib/udev/rules.d (or copy "
                                  "data/udev/%1 to /etc/udev/rules.d), then run sudo udevadm control --reload "
                                  "&& sudo udevadm trigger and re-plug the reader")
                       .arg(QLatin1String(BenchFacts::kRuleFile)));
}

// Gives one finding for each port the user can't open, or a single passed one when there is none,
// so the check never vanishes from the report.
QList<BenchFinding> groups(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("groups");
    QList<BenchFinding> findings;
    for (const BenchFacts::Port &port : facts.ports) {
        if (port.bAccessible)
            continue;
        const QString szFound = QStringLiteral("%1 belongs to the group %2, which %3 is not in")
                                    .arg(port.szPort, port.szGroup, facts.szUser);
        // A process keeps the groups it got at login. If the account lists the port's group but
        // the session doesn't, joining the group again would change nothing; only a new login
        // helps. If both lack it, or both have it and access still fails, the port's mode decides
        // the hint below.
        if (facts.accountGroups.contains(port.dwGroupID) && !facts.sessionGroups.contains(port.dwGroupID))
            // usermod was run, but this login started before it.
            findings << wanting(szCheck,
                                QStringLiteral("%1: %2 joined the group %3 after this login started")
                                    .arg(port.szPort, facts.szUser, port.szGroup),
                                QStringLiteral("log out and in again (or run newgrp %1)").arg(port.szGroup));
        else
            findings << wanting(szCheck, szFound,
                                PortAccess::PermissionHint(port.szPath, port.dwMode, port.dwGroupID, port.szGroup,
                                                           port.bReaderDevice));
    }
    // No findings can mean two things: there were no ports at all, or each one could be opened.
    // The text keeps them apart so that an empty bench doesn't read as proof of access.
    if (findings.isEmpty())
        findings << ok(szCheck, facts.ports.isEmpty()
                                    ? QStringLiteral("no port to check")
                                    : QStringLiteral("%1 may open every port (%2)")
                                          .arg(facts.szUser.isEmpty() ? QStringLiteral("this user") : facts.szUser)
                                          .arg(facts.ports.size()));
    return findings;
}

// A running ModemManager fails the check even with the udev rule installed, because the rule
// covers only Brix readers and not one behind another USB serial adapter.
BenchFinding modemManager(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("ModemManager");
    if (facts.modemManagerPids.isEmpty())
        return ok(szCheck, QStringLiteral("ModemManager is not running"));
    // The fix depends on the same fact udevRule tests: without the rule, stopping the service is
    // the way out for any reader; with it, only for those the rule doesn't cover.
    const QString szFix = facts.ruleFiles.isEmpty()
        ? QStringLiteral("stop it while setting readers up: sudo systemctl disable --now ModemManager "
                         "(the udev rule, once installed, keeps it off Brix readers)")
        : QStringLiteral("the udev rule keeps it off Brix readers; for a reader on another USB serial "
                         "adapter stop it: sudo systemctl disable --now ModemManager");
    return wanting(szCheck,
                   QStringLiteral("ModemManager is running (pid %1); it sends modem commands to every new serial "
                                  "port and holds it meanwhile")
                       .arg(facts.modemManagerPids.first()),
                   szFix);
}

// Used only for ports with at least one known holder; busyPorts words the other case itself.
QString holderList(const QList<BenchFacts::Holder> &holders)
{
    QStringList names;
    for (const BenchFacts::Holder &holder : holders)
        names << QStringLiteral("%1 (pid %2)").arg(holder.szProgram).arg(holder.lPid);
    return names.join(QLatin1String(", "));
}

// Works like groups: one finding per held port, or one passed finding when none is held.
QList<BenchFinding> busyPorts(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("busy port");
    QList<BenchFinding> findings;
    for (const BenchFacts::Port &port : facts.ports) {
        if (!port.bHeld)
            continue;
        // A port can be known as held while its holder list is empty, since an ordinary user can't
        // look into other users' processes. Testing this first also keeps first() below from being
        // called on an empty list.
        if (port.holders.isEmpty())
            findings << wanting(szCheck,
                                QStringLiteral("%1 is held by a program this user cannot see").arg(port.szPort),
                                QStringLiteral("run brix-cli doctor as root to see who holds it, then close that program"));
        else
            findings << wanting(szCheck,
                                QStringLiteral("%1 is held by %2").arg(port.szPort, holderList(port.holders)),
                                QStringLiteral("close that program, or end it: kill %1").arg(port.holders.first().lPid));
    }
    if (findings.isEmpty())
        findings << ok(szCheck, QStringLiteral("no port is held by another program"));
    return findings;
}

BenchFinding hidLibrary(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("HID library");
    // The order of the tests matters: a loaded library settles the check, an empty file name then
    // means no candidate was found, and what remains is a file that exists but fails to load.
    if (facts.bHidLoaded)
        return ok(szCheck, QStringLiteral("the HID library loads: %1").arg(facts.szHidFile));
    if (facts.szHidFile.isEmpty())
        return wanting(szCheck,
                       QStringLiteral("no libplexio.so in %1; HID readers cannot be used")
                           .arg(facts.hidCandidates.join(QLatin1String(", "))),
                       kReinstall);
    QString szFix = kReinstall;
    // When the load error names hidapi, the missing piece is a library the package's own file
    // depends on, so reinstalling the package is replaced by installing that library.
    if (facts.szHidProblem.contains(QLatin1String("hidapi")))
        szFix = QStringLiteral("install the HID access library: sudo apt install libhidapi-hidraw0");
    return wanting(szCheck, QStringLiteral("%1 does not load: %2").arg(facts.szHidFile, facts.szHidProblem), szFix);
}

BenchFinding defaultIni(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("Default.ini");
    // A missing file is reported before a parse error, because the two need different fixes. In
    // this case szDefaultIni holds the place searched rather than a file found.
    if (!facts.bDefaultIniFound)
        return wanting(szCheck, QStringLiteral("Default.ini is missing (looked for %1); defaults cannot be written")
                                    .arg(facts.szDefaultIni),
                       kReinstall + QStringLiteral(", or put a Default.ini beside the program"));
    // The file exists but couldn't be read as settings, so the fix also names the command that
    // lists its problems.
    if (!facts.szDefaultIniError.isEmpty())
        return wanting(szCheck, QStringLiteral("%1 is no settings file: %2").arg(facts.szDefaultIni, facts.szDefaultIniError),
                       kReinstall + QStringLiteral("; brix-cli check %1 lists its problems").arg(facts.szDefaultIni));
    return ok(szCheck, QStringLiteral("Default.ini is found: %1").arg(facts.szDefaultIni));
}

BenchFinding configFolder(const BenchFacts &facts)
{
    const QString szCheck = QStringLiteral("configuration folder");
    // The folder matters only for what is kept between runs, so the failure text says what is lost
    // and not that the program can't work.
    if (facts.bConfigWritable)
        return ok(szCheck, QStringLiteral("%1 is writable").arg(facts.szConfigFolder));
    // USER stands in the chown command when the user's name is unknown, for the reader of the
    // message to replace.
    return wanting(szCheck,
                   QStringLiteral("%1 is not writable: port numbers and the last port found hold for one run only")
                       .arg(facts.szConfigFolder),
                   QStringLiteral("set XDG_CONFIG_HOME to a folder this user may write to, or give the user the "
                                  "folder: sudo chown -R %1 %2")
                       .arg(facts.szUser.isEmpty() ? QStringLiteral("USER") : facts.szUser, facts.szConfigFolder));
}

} // namespace

QJsonObject BenchFinding::toJson() const
{
    // An absent fix is null and not an empty string, so a script can test for it directly; the key
    // itself is always present.
    return {{"check", szCheck}, {"ok", bOk}, {"found", szFound},
            {"fix", szFix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(szFix)}};
}

namespace BenchDoctor {

// Works from the gathered facts alone and changes nothing on the system. The findings keep a fixed
// order of checks, though groups and busyPorts may add several each, so a finding should be looked
// up by its check name and not by its position.
QList<BenchFinding> Diagnose(const BenchFacts &facts)
{
    QList<BenchFinding> findings{udevRule(facts)};
    findings << groups(facts);
    findings << modemManager(facts);
    findings << busyPorts(facts);
    findings << hidLibrary(facts) << defaultIni(facts) << configFolder(facts);
    return findings;
}

bool AllWell(const QList<BenchFinding> &findings)
{
    // An empty list would count as well, but Diagnose returns at least seven findings, one per
    // check. A single failed one makes the result false.
    return std::all_of(findings.cbegin(), findings.cend(), [](const BenchFinding &f) { return f.bOk; });
}

} // namespace BenchDoctor
