// SPDX-License-Identifier: Apache-2.0
#pragma once
// The commands of brix-cli. Each returns an ExitCode.
#include <QString>
#include <QStringList>

class CliSession;
struct ReaderSettings;

/// Reads the reader's whole configuration (quick unless --no-quick).
bool readSettings(CliSession &s, ReaderSettings &settings);
/// Loads a settings file on top of `settings` (the reader's configuration),
/// as SettingsMerge::MergeFile does; a file that is no settings file is
/// reported and fails.
bool mergeSettingsFile(CliSession &s, const QString &path, ReaderSettings &settings);
/// "Open FILE NG" for a settings file that was refused: each of its faults
/// ("FILE:5: Language=abc: ...") on a line of its own, then the verdict.
void reportOpenFailure(CliSession &s, const QString &path, const QString &error);
/// Writes settings after the value check; its findings are printed. current
/// is what the reader held when read just before: a quick write writes only
/// what differs from it. Read back after, unless --no-verify: whole, or with
/// bOnlyWritten only the registers it sent.
int writeSettings(CliSession &s, ReaderSettings &settings, const ReaderSettings &current, bool bOnlyWritten = false);

struct CliCommand {
    enum Flag : unsigned {
        Json = 1,   ///< takes --json
        Erases = 2, ///< overwrites the whole configuration: asks first, or --yes
        EndsByInterrupt = 4, ///< runs until Ctrl-C: 130 without an "interrupted" line
        ByName = 8,  ///< takes a parameter name: its help lists the names
        Backs = 16,  ///< overwrites the configuration: takes --backup DIR
        Verifies = 32, ///< reads back what it wrote: takes --no-verify
    };
    const char *name;
    const char *synopsis;   ///< arguments, as shown in the help
    const char *summary;    ///< one line for the command list
    const char *details;    ///< COMMAND --help text (may be empty)
    int (*run)(CliSession &session, const QStringList &args); ///< null for help
    unsigned flags = 0;
};

/// Every command, in the order of the help.
const QList<CliCommand> &cliCommands();
const CliCommand *findCliCommand(const QString &name);
/// Of candidates, the one a mistyped name most likely meant (letter case
/// ignored); empty when none is close.
QString closestName(const QString &name, const QStringList &candidates);
/// "unknown command "raed"; did you mean "read"?"
QString unknownCommandMessage(const QString &name);
QString cliUsage();
QString cliCommandUsage(const CliCommand &command);
/// Whether a FILE argument is empty (an unset variable in a script): then
/// it reports the usage error and sets *rc to ExitUsage.
bool emptyFileArgument(const QString &file, const QString &command, int *rc);
/// A usage error: one line "brix-cli: message" and where the help is.
/// Returns ExitUsage.
int usageError(const QString &message, const QString &command = QString());

// Engine-level commands (CmdEngine.cpp).
int cmdPorts(CliSession &s, const QStringList &args);
int cmdScan(CliSession &s, const QStringList &args);
int cmdInfo(CliSession &s, const QStringList &args);
int cmdVersion(CliSession &s, const QStringList &args);
int cmdPoll(CliSession &s, const QStringList &args);
int cmdGet(CliSession &s, const QStringList &args);
int cmdSet(CliSession &s, const QStringList &args);
int cmdDump(CliSession &s, const QStringList &args);
int cmdWatch(CliSession &s, const QStringList &args);

// Configuration commands (CmdConfig.cpp). Each connects once its arguments
// are checked, so a bad file name fails before any port is touched.
int cmdRead(CliSession &s, const QStringList &args);
int cmdWrite(CliSession &s, const QStringList &args);
int cmdDiff(CliSession &s, const QStringList &args);
int cmdDefaults(CliSession &s, const QStringList &args);
int cmdTestEeprom(CliSession &s, const QStringList &args);
int cmdCard(CliSession &s, const QStringList &args);
/// get NAME, get --all: parameters by name, from the whole configuration.
int cmdGetParameter(CliSession &s, const QStringList &args);
/// set NAME VALUE: the value check first; a refused value writes nothing.
int cmdSetParameter(CliSession &s, const QStringList &args);
/// check FILE: the file parsed and value-checked, with no reader.
int cmdCheck(CliSession &s, const QStringList &args);
int cmdProvision(CliSession &s, const QStringList &args);
/// restore FILE: a dump --binary image written back as the configuration
/// its registers hold, after the value check (CmdRestore.cpp).
int cmdRestore(CliSession &s, const QStringList &args);

// A configuration written with its record (ConfigWriteReport.cpp): the
// backup first under --backup, the value check's findings and the changes
// on stderr, and both in the audit record.
/// Connects and reads what the reader holds (current) for a write of
/// szFile, which the audit record names. ExitOk to go on.
int readBeforeWrite(CliSession &s, const QString &szFile, ReaderSettings &current);
/// writeSettings' work: settings over current, then (unless --no-verify)
/// read back whole, or with bOnlyWritten only the registers it sent.
int writeConfiguration(CliSession &s, ReaderSettings &settings, const ReaderSettings &current,
                       bool bOnlyWritten = false);
/// defaults with a record: the reader read first, for its backup and the
/// changes; szPath is the defaults file.
int writeDefaultsRecorded(CliSession &s, const QString &szPath);
/// doctor: the bench checked, each finding with its fix (CmdDoctor.cpp).
int cmdDoctor(CliSession &s, const QStringList &args);
