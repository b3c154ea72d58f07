// SPDX-License-Identifier: Apache-2.0
// The bench findings of doctor from facts a test machine cannot show (a
// missing rule, a user outside the port's group, ModemManager, a held port,
// a broken HID library or Default.ini, a read-only configuration folder),
// each with its fix.
#include <sys/stat.h>

#include <QtTest>

#include <functional>

#include "session/BenchDoctor.h"

using Change = std::function<void(BenchFacts &)>;
// QTest keeps column values in QVariant, which needs the type declared here before addColumn and
// QFETCH can carry a function.
Q_DECLARE_METATYPE(Change)

namespace {

/// A bench where all is well: one port of dialout, which the user is in.
BenchFacts wellFacts()
{
    // Each data row changes a fresh copy of these facts, so whatever is set here must keep every
    // check satisfied. A fact that fails by itself would add a finding to every row and break the
    // count at the end of findingWithItsFix.
    BenchFacts facts;
    facts.ruleFolders = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d"};
    facts.ruleFiles = {"/usr/lib/udev/rules.d/70-brix.rules"};
    BenchFacts::Port port;
    port.szPort = "COM3 (ttyUSB0)";
    port.szPath = "/dev/ttyUSB0";
    port.dwMode = S_IFCHR | 0660;
    // This number has to be among sessionGroups below. Here 20 is in {1000, 20}, so the groups
    // check passes.
    port.dwGroupID = 20;
    port.szGroup = "dialout";
    facts.ports = {port};
    facts.szUser = "tech";
    // The two lists are kept apart because a login keeps the groups it started with, while the
    // account may have gained others since. They are equal here; one row below makes them differ.
    facts.sessionGroups = facts.accountGroups = {1000, 20};
    facts.bHidLoaded = true;
    facts.szHidFile = "/usr/libexec/brix-dual-setup/libplexio.so";
    facts.szDefaultIni = "/usr/share/brix-dual-setup/Default.ini";
    facts.bDefaultIniFound = true;
    facts.szConfigFolder = "/home/tech/.config/BrixDualSetup";
    facts.bConfigWritable = true;
    return facts;
}

// Returns the first failed finding of that check, or null when the check passed or is absent. The
// pointer goes into the caller's list, so it is good only while that list lives unchanged.
const BenchFinding *findingOf(const QList<BenchFinding> &findings, const QString &check)
{
    for (const BenchFinding &finding : findings)
        if (finding.szCheck == check && !finding.bOk)
            return &finding;
    return nullptr;
}

} // namespace

class tst_BenchDoctor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void allWell()
    {
        const QList<BenchFinding> findings = BenchDoctor::Diagnose(wellFacts());
        QVERIFY(BenchDoctor::AllWell(findings));
        QStringList checks;
        for (const BenchFinding &finding : findings) {
            checks << finding.szCheck;
            // A passed check carries no fix, and its JSON has null there rather than an empty
            // string.
            QVERIFY2(finding.szFix.isEmpty() && finding.toJson().value("fix").isNull(), qPrintable(finding.szFound));
        }
        // The exact list pins both the names and their order, so a check that is added, renamed or
        // moved must be changed here too.
        QCOMPARE(checks, (QStringList{"udev rule", "groups", "ModemManager", "busy port", "HID library",
                                      "Default.ini", "configuration folder"}));
        QVERIFY(findings[0].szFound.contains("/usr/lib/udev/rules.d/70-brix.rules"));
    }

    void findingWithItsFix_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("fix");
        QTest::newRow("no rule") << Change([](BenchFacts &f) { f.ruleFiles.clear(); }) << "udev rule"
                                 << "not installed (looked in /etc/udev/rules.d, /usr/lib/udev/rules.d)"
                                 << "udevadm trigger";
        // Takes away access to the port and group 20 from both lists, leaving 1000. Several rows
        // start from this and then alter one more thing.
        const auto locked = [](BenchFacts &f) {
            f.ports[0].bAccessible = false;
            f.sessionGroups = f.accountGroups = {1000};
        };
        QTest::newRow("not in the port's group") << Change(locked) << "groups"
                                                 << "COM3 (ttyUSB0) belongs to the group dialout, which tech is not in"
                                                 << "add your user to the group dialout and log in again";
        // Only the account regains group 20, while the session still has just 1000. The remedy is
        // therefore a new login or newgrp, not joining the group. The lambda copies locked, since
        // it runs after this function has returned.
        QTest::newRow("joined, not logged in again")
            << Change([locked](BenchFacts &f) { locked(f); f.accountGroups << 20; }) << "groups"
            << "tech joined the group dialout after this login started" << "newgrp dialout";
        // With group 0 and mode 0600, joining a group would not help, so the expected fix is the
        // udev rule instead of a group to add.
        QTest::newRow("root's reader device")
            << Change([locked](BenchFacts &f) {
                   locked(f);
                   f.ports[0].dwGroupID = 0;
                   f.ports[0].szGroup = "root";
                   f.ports[0].dwMode = S_IFCHR | 0600;
                   f.ports[0].bReaderDevice = true;
               })
            << "groups" << "belongs to the group root" << "only root can open /dev/ttyUSB0; install the udev rule 70-brix.rules";
        // This row fails two checks, the missing rule and ModemManager, which is why the count in
        // findingWithItsFix allows for 2.
        QTest::newRow("ModemManager, no rule")
            << Change([](BenchFacts &f) { f.modemManagerPids = {812}; f.ruleFiles.clear(); }) << "ModemManager"
            << "running (pid 812)" << "sudo systemctl disable --now ModemManager (the udev rule, once installed";
        // The installed rule does not silence this finding: it still counts as wanting, but its
        // fix says that the rule keeps ModemManager off the readers.
        QTest::newRow("ModemManager beside the rule")
            << Change([](BenchFacts &f) { f.modemManagerPids = {812}; }) << "ModemManager" << "pid 812"
            << "the udev rule keeps it off Brix readers";
        QTest::newRow("held, holder known")
            << Change([](BenchFacts &f) {
                   f.ports[0].bHeld = true;
                   f.ports[0].holders = {{4242, "minicom"}, {77, "brix-sim"}};
               })
            << "busy port" << "COM3 (ttyUSB0) is held by minicom (pid 4242), brix-sim (pid 77)"
            << "kill 4242";
        // Held with an empty list of holders: the finding must say that it cannot see the program,
        // and point to root.
        QTest::newRow("held by another user's program")
            << Change([](BenchFacts &f) { f.ports[0].bHeld = true; }) << "busy port" << "cannot see" << "as root";
        // With no file found, the message lists the places searched, so the candidates must be
        // filled in here.
        QTest::newRow("no HID library")
            << Change([](BenchFacts &f) {
                   f.bHidLoaded = false;
                   f.szHidFile.clear();
                   f.hidCandidates = {"/opt/x/libplexio.so"};
               })
            << "HID library" << "no libplexio.so in /opt/x/libplexio.so" << "reinstall the package brix-cli";
        // The file name stays as it was: the library is there but does not load, and the loader's
        // own message has to reach the finding.
        QTest::newRow("HID library without hidapi")
            << Change([](BenchFacts &f) {
                   f.bHidLoaded = false;
                   f.szHidProblem = "libhidapi-hidraw.so.0: cannot open shared object file";
               })
            << "HID library" << "libplexio.so does not load: libhidapi-hidraw.so.0" << "apt install libhidapi-hidraw0";
        // The path stays set although the file is missing, because the message names where it was
        // looked for.
        QTest::newRow("no Default.ini") << Change([](BenchFacts &f) { f.bDefaultIniFound = false; }) << "Default.ini"
                                        << "missing (looked for /usr/share/brix-dual-setup/Default.ini)"
                                        << "beside the program";
        QTest::newRow("broken Default.ini")
            << Change([](BenchFacts &f) { f.szDefaultIniError = "no [General] section"; }) << "Default.ini"
            << "is no settings file: no [General] section" << "brix-cli check /usr/share/brix-dual-setup/Default.ini";
        QTest::newRow("read-only configuration folder")
            << Change([](BenchFacts &f) { f.bConfigWritable = false; }) << "configuration folder"
            << "/home/tech/.config/BrixDualSetup is not writable" << "XDG_CONFIG_HOME";
    }
    void findingWithItsFix()
    {
        QFETCH(Change, change);
        QFETCH(QString, check);
        QFETCH(QString, found);
        QFETCH(QString, fix);
        BenchFacts facts = wellFacts();
        change(facts);
        const QList<BenchFinding> findings = BenchDoctor::Diagnose(facts);
        QVERIFY(!BenchDoctor::AllWell(findings));
        const BenchFinding *finding = findingOf(findings, check);
        // Must come before the lines below use the pointer: a failed QVERIFY2 leaves the function,
        // so a null is never followed.
        QVERIFY2(finding, qPrintable(check));
        // The table holds fragments, so the surrounding wording may change as long as these parts
        // stay.
        QVERIFY2(finding->szFound.contains(found), qPrintable(finding->szFound));
        QVERIFY2(finding->szFix.contains(fix), qPrintable(finding->szFix));
        // Only that check is wanting (and the rule, where it was taken away).
        const int iWanting = int(std::count_if(findings.cbegin(), findings.cend(), [](const BenchFinding &f) { return !f.bOk; }));
        // For example, "ModemManager, no rule" clears ruleFiles but looks for ModemManager, so 2
        // are expected. "no rule" clears them too, yet looks for the udev rule itself, so 1 is
        // expected, as in the rows that keep the rule.
        QCOMPARE(iWanting, facts.ruleFiles.isEmpty() && check != QLatin1String("udev rule") ? 2 : 1);
        QCOMPARE(finding->toJson().value("fix").toString(), finding->szFix);
    }
};

QTEST_GUILESS_MAIN(tst_BenchDoctor)
#include "tst_bench_doctor.moc"
