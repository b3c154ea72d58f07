// brix-cli: the command line of the reader configuration tool.
#include <cstdio>

#include <QCoreApplication>

#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ConsoleLog.h"
#include "cli/ExitCode.h"
#include "session/ReaderSession.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));

    CliOptions options;
    QString error;
    QStringList argv0 = app.arguments();
    argv0.removeFirst();
    const bool parsed = parseCliOptions(argv0, &options, &error);
    const ConsoleLog log(options.color, options.quiet);
    if (!parsed) {
        std::fprintf(stderr, "brix-cli: %s\n\n%s", qPrintable(error), qPrintable(cliUsage()));
        return ExitUsage;
    }
    const CliCommand *command = findCliCommand(options.command);
    if (options.help) {
        std::fputs(qPrintable(command ? cliCommandUsage(*command) : cliUsage()), stdout);
        return ExitOk;
    }
    if (!command) {
        if (!options.command.isEmpty())
            std::fprintf(stderr, "brix-cli: unknown command \"%s\"\n\n", qPrintable(options.command));
        std::fputs(qPrintable(cliUsage()), stderr);
        return ExitUsage;
    }

    CliSession session(options, log);
    if (!session.start())
        return ExitFailed;
    // The whole command is one operation: Ctrl-C anywhere in it stops the rest.
    const ReaderSession::Operation operation(session.reader());
    return command->run(session, options.args);
}
