// SPDX-License-Identifier: Apache-2.0
#include "session/BenchFacts.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryFile>

#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hid/PlexioLibrary.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"
#include "transport/PortAccess.h"
#include "transport/PortIdentity.h"
#include "transport/ProcessTable.h"
#include "transport/SerialPortNames.h"
#include "transport/UserStore.h"

namespace {

// Probes the local Linux machine and fills one BenchFacts record without judging it. Gather runs
// the steps in turn: rule files, serial ports, hidraw nodes, user, ModemManager, HID library,
// Default.ini and configuration folder. Serial ports and hidraw nodes both pass through portFacts
// and land in the same ports list. A failed stat or user lookup leaves its fields at their
// defaults, and the gathering goes on.
BenchFacts::Port portFacts(const QString &szPort, const QString &szPath)
{
    BenchFacts::Port facts;
    facts.szPort = szPort;
    facts.szPath = szPath;
    const QByteArray bPath = QFile::encodeName(szPath);
    struct stat st {};
    // When stat fails, dwMode and dwGroupID stay 0 and szGroup stays empty; 0 is also root's group
    // id, so the id alone does not show a failure.
    if (::stat(bPath.constData(), &st) == 0) {
        facts.dwMode = st.st_mode;
        facts.dwGroupID = st.st_gid;
        facts.szGroup = PortAccess::GroupName(st.st_gid);
    }
    facts.bAccessible = ::access(bPath.constData(), R_OK | W_OK) == 0;
    facts.bReaderDevice = PortIdentity::Of(szPath).dwVendorID == PortAccess::kReaderVendorID;
    // A node this process may not open is not tested for a holder: it counts as not held, with no
    // holders.
    facts.bHeld = facts.bAccessible && PortAccess::IsHeldElsewhere(szPath);
    if (facts.bHeld) {
        // The lock's owner, when it is a lock; else (exclusive) whoever has it open.
        QList<ProcessTable::Process> holders = ProcessTable::Locking(szPath);
        if (holders.isEmpty())
            holders = ProcessTable::Holding(szPath);
        for (const ProcessTable::Process &process : std::as_const(holders))
            facts.holders.append({process.lPid, process.szProgram});
    }
    return facts;
}

/// The hidraw nodes of Brix devices: without the rule only root may open them.
void gatherHidDevices(BenchFacts &facts)
{
    const QDir dev(QStringLiteral("/dev"));
    // Device nodes are listed only because of QDir::System; a filter for plain files would leave
    // them out.
    for (const QString &szName : dev.entryList({QStringLiteral("hidraw*")}, QDir::System)) {
        const QString szPath = dev.filePath(szName);
        if (PortIdentity::Of(szPath).dwVendorID == PortAccess::kReaderVendorID)
            facts.ports.append(portFacts(QStringLiteral("HID device (%1)").arg(szName), szPath));
    }
}

void gatherUser(BenchFacts &facts)
{
    // Size 0 asks only for the number of groups; the second call then has to return that same
    // number, or the list is left out.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? n : 0);
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        facts.sessionGroups = QList<quint32>(groups.cbegin(), groups.cend());
    // getgroups need not include the effective group, so it is added here and may appear twice.
    facts.sessionGroups.append(::getegid());
    const struct passwd *pw = ::getpwuid(::geteuid());
    if (!pw)
        return;
    facts.szUser = QString::fromLocal8Bit(pw->pw_name);
    int count = 64;
    std::vector<gid_t> account(count);
    // A buffer that is too small gives -1 and sets count to the size needed: with 80 groups the
    // first call fails, the vector grows from 64 to 80 and the second call fills it.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, account.data(), &count) < 0) {
        account.resize(count);
        ::getgrouplist(pw->pw_name, pw->pw_gid, account.data(), &count);
    }
    // Cuts the unused tail: with 5 groups, the other 59 entries would read as group 0, root's.
    account.resize(count > 0 ? count : 0);
    facts.accountGroups = QList<quint32>(account.cbegin(), account.cend());
}

void gatherHidLibrary(BenchFacts &facts)
{
    facts.hidCandidates = PlexioLibrary::CandidateFiles();
    PlexioLibrary library;
    facts.bHidLoaded = library.Load(facts.hidCandidates);
    facts.szHidProblem = library.LoadError();
    for (const QString &szFile : std::as_const(facts.hidCandidates)) {
        if (!QFileInfo::exists(szFile))
            continue;
        // Only the first candidate that exists is reported; szHidFile stays empty when there is
        // none.
        facts.szHidFile = szFile;
        if (!facts.bHidLoaded && facts.szHidProblem.isEmpty()) {
            // The loader's own words: a library it needs that is missing.
            QLibrary probe(szFile);
            if (!probe.load())
                facts.szHidProblem = probe.errorString();
        }
        break;
    }
}

/// Whether a file can be made in szFolder, or, for a folder not there yet,
/// whether the nearest folder that is there would take it.
bool folderWritable(const QString &szFolder)
{
    QFileInfo folder(szFolder);
    if (folder.isDir()) {
        // Making a real file also shows a full or read-only file system; the file is removed when
        // probe goes out of scope.
        QTemporaryFile probe(QDir(szFolder).filePath(QStringLiteral(".doctor-XXXXXX")));
        return probe.open();
    }
    QDir parent(szFolder);
    while (!parent.exists() && parent.cdUp()) {
    }
    return parent.exists() && QFileInfo(parent.path()).isWritable();
}

} // namespace

BenchFacts BenchFacts::Gather()
{
    BenchFacts facts;
    facts.ruleFolders = {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
                         QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
                         QStringLiteral("/lib/udev/rules.d")};
    for (const QString &szFolder : std::as_const(facts.ruleFolders)) {
        const QString szFile = QDir(szFolder).filePath(QLatin1String(kRuleFile));
        // isFile follows links, so a rule masked by a link to /dev/null is not counted. Where /lib
        // is a link to /usr/lib, one file is listed twice.
        if (QFileInfo(szFile).isFile())
            facts.ruleFiles.append(szFile);
    }
    for (const SerialPortNames::Port &port : SerialPortNames::ports())
        facts.ports.append(portFacts(SerialPortNames::displayName(port), port.szPath));
    gatherHidDevices(facts);
    gatherUser(facts);
    for (const ProcessTable::Process &process : ProcessTable::Named(QStringLiteral("ModemManager")))
        facts.modemManagerPids.append(process.lPid);
    gatherHidLibrary(facts);
    facts.szDefaultIni = modInfoFile::DefaultIniPath();
    facts.bDefaultIniFound = QFileInfo(facts.szDefaultIni).isFile();
    // An empty error means a good file, so a failed check without a text gets one here. A missing
    // file leaves it empty too; bDefaultIniFound tells the two apart.
    if (facts.bDefaultIniFound && !SettingsMerge::CheckFile(facts.szDefaultIni, &facts.szDefaultIniError))
        facts.szDefaultIniError = facts.szDefaultIniError.isEmpty() ? QStringLiteral("not a settings file")
                                                                    : facts.szDefaultIniError;
    facts.szConfigFolder = QFileInfo(UserStore().fileName()).absolutePath();
    facts.bConfigWritable = folderWritable(facts.szConfigFolder);
    return facts;
}
