// SPDX-License-Identifier: Apache-2.0
// brix-cli: the command line of the reader configuration tool.
#include <QCoreApplication>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ConsoleLog.h"
#include "cli/ExitCode.h"
#include "session/WireTrace.h"

namespace {

/// What a run without a reader prints: the version or a help text.
int printText(const QString &text)
{
    // Success is judged by the stream's state after the write, so a text that could not be printed
    // does not end as ExitOk.
    stdOut().write(text.toLocal8Bit());
    return stdOut().failed() ? ExitFailed : ExitOk;
}

// Runs one command from opening the trace to choosing the exit code. The setup steps return early
// on failure; once the command has run, its code passes through the audit, the trace check, the
// output check and the interrupt check, in that order.
int runCommand(const CliCommand &command, const CliOptions &options, const ConsoleLog &log)
{
    // Open before any engine exists, so that every engine of the run is in it.
    WireTrace trace;
    QString szTraceError;
    // Like --log: a trace that cannot be written is a usage error, found
    // before any reader is touched.
    if (!options.trace.isEmpty()
        && !trace.open(options.trace, QStringLiteral("brix-cli %1").arg(options.command), &szTraceError))
        return usageError(szTraceError, options.command);
    CliSession session(options, log);
    // Any code but 0 ends the run here, before the session is started.
    if (const int rc = session.audit().prepare(options))
        return rc; // no reader touched, no log to write to
    if (!session.start())
        return ExitFailed;
    int rc = session.runAsOneOperation([&] { return command.run(session, options.args); });
    log.endProgress();
    // An interrupt counts as a stop only when the session does not treat it as the command's own
    // end.
    const bool bStopped = session.interrupted() && !session.interruptEndsCommand();
    // The audit is given ExitInterrupted in place of the command's code when the run was stopped,
    // and what it returns replaces rc from here on.
    rc = session.audit().finish(options.command, bStopped ? int(ExitInterrupted) : rc, log);
    if (!trace.failure().isEmpty()) {
        log.error(QStringLiteral("Write to the trace %1 NG: %2; the trace is incomplete")
                      .arg(options.trace, trace.failure()));
        // A lost trace turns only a success into a failure; a code that already tells of an error
        // is kept.
        rc = rc == ExitOk ? int(ExitFailed) : rc;
    }
    // Comes before the interrupt check, so incomplete output gives ExitFailed even when the run
    // was also interrupted.
    if (stdOut().failed()) {
        log.error(QStringLiteral("Write to standard output NG: %1; the output is incomplete")
                      .arg(stdOut().errorString()));
        return ExitFailed;
    }
    if (bStopped) {
        // The flag only silences the message; the exit code is ExitInterrupted either way.
        if (!(command.flags & CliCommand::EndsByInterrupt))
            log.error(QStringLiteral("%1 interrupted").arg(options.command));
        return ExitInterrupted;
    }
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIX_VERSION));

    CliOptions options;
    QString error;
    QStringList args = app.arguments();
    // arguments() starts with the program's own name, which is not an option.
    args.removeFirst();
    if (!parseCliOptions(args, &options, &error))
        return usageError(error);
    const ConsoleLog log(options.color, options.quiet);
    // Answered before the command is looked at, so --version works with an unknown command or
    // none.
    if (options.version)
        return printText(QStringLiteral("brix-cli %1\n").arg(QCoreApplication::applicationVersion()));
    if (options.command == QLatin1String("help")) {
        if (options.args.size() > 1)
            return usageError(QStringLiteral("help takes at most one command"));
        // value(0) is an empty string when no topic was given, and plain "help" then ends in the
        // general text below.
        const QString topic = options.args.value(0);
        const CliCommand *command = findCliCommand(topic);
        if (!topic.isEmpty() && !command)
            return usageError(unknownCommandMessage(topic));
        // A command without a run function gets the general text too.
        return printText(command && command->run ? cliCommandUsage(*command) : cliUsage());
    }
    const CliCommand *command = findCliCommand(options.command);
    // Stands before the checks on the command, so --help with an unknown command prints the
    // general text instead of a usage error.
    if (options.help)
        return printText(command ? cliCommandUsage(*command) : cliUsage());
    if (options.command.isEmpty())
        return usageError(QStringLiteral("no command given"));
    if (!command)
        return usageError(unknownCommandMessage(options.command));
    // This check and the two after it refuse options the command does not support while nothing
    // has been opened yet.
    if (options.json && !(command->flags & CliCommand::Json))
        return usageError(QStringLiteral("%1 has no --json output").arg(options.command), options.command);
    if (!options.backup.isEmpty() && !(command->flags & CliCommand::Backs))
        return usageError(QStringLiteral("%1 overwrites no configuration; --backup is for write, defaults, "
                                         "restore and provision").arg(options.command), options.command);
    if (options.noVerify && !(command->flags & CliCommand::Verifies))
        return usageError(QStringLiteral("%1 takes no --no-verify: it is for write, defaults, restore and set "
                                         "(provision always reads each reader back)").arg(options.command),
                          options.command);
    return runCommand(*command, options, log);
}
