// SPDX-License-Identifier: Apache-2.0
#include "cli/CliOptions.h"

#include "session/EngineSetup.h"

namespace {

/// The value of an option that takes one ("--port X" or "--port=X"). An
/// empty value is refused: in a script it is an unset variable, and taken
/// as "no value" it would silently mean "scan every port" or "stdout".
bool takeValue(const QStringList &argv, int &i, const QString &name, QString *value, QString *error)
{
    const QString arg = argv.at(i);
    if (arg.startsWith(name + QLatin1Char('='))) {
        *value = arg.mid(name.size() + 1);
    } else if (i + 1 >= argv.size()) {
        *error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    } else {
        *value = argv.at(++i);
    }
    if (value->trimmed().isEmpty()) {
        *error = QStringLiteral("%1 needs a value, not an empty one (is a variable unset?)").arg(name);
        return false;
    }
    return true;
}

bool isOption(const QString &arg, const QString &name)
{
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

bool parseBaud(const QString &value, qint32 *baud, QString *error)
{
    // A rate the reader does not know would only make every poll time out.
    const QStringList list = EngineSetup::ScanRateList().split(QLatin1Char(','));
    qint32 lRate = 0;
    if (parseNumber(value, &lRate) && list.contains(QString::number(lRate))) {
        *baud = lRate;
        return true;
    }
    *error = QStringLiteral("--baud takes one of %1, not \"%2\"").arg(list.join(QLatin1String(", ")), value);
    return false;
}

bool parseColor(const QString &value, ColorMode *color, QString *error)
{
    if (value == QLatin1String("auto"))
        *color = ColorMode::Auto;
    else if (value == QLatin1String("always"))
        *color = ColorMode::Always;
    else if (value == QLatin1String("never"))
        *color = ColorMode::Never;
    else {
        *error = QStringLiteral("--color takes auto, always or never");
        return false;
    }
    return true;
}

/// One global option at argv[i] (its value may take argv[i + 1]). Returns
/// false when argv[i] is no global option, or on an error (*error set).
bool takeGlobal(const QStringList &argv, int &i, CliOptions *o, QString *error)
{
    const QString arg = argv.at(i);
    QString value;
    if (isOption(arg, QStringLiteral("--port")))
        return takeValue(argv, i, QStringLiteral("--port"), &o->port, error);
    if (isOption(arg, QStringLiteral("--baud")))
        return takeValue(argv, i, QStringLiteral("--baud"), &value, error) && parseBaud(value, &o->baud, error);
    if (isOption(arg, QStringLiteral("--color")))
        return takeValue(argv, i, QStringLiteral("--color"), &value, error) && parseColor(value, &o->color, error);
    if (isOption(arg, QStringLiteral("--log")))
        return takeValue(argv, i, QStringLiteral("--log"), &o->log, error);
    if (isOption(arg, QStringLiteral("--backup")))
        return takeValue(argv, i, QStringLiteral("--backup"), &o->backup, error);
    if (isOption(arg, QStringLiteral("--trace")))
        return takeValue(argv, i, QStringLiteral("--trace"), &o->trace, error);
    bool *flag = nullptr;
    if (arg == QLatin1String("--no-quick"))
        flag = &o->noQuick;
    else if (arg == QLatin1String("--no-verify"))
        flag = &o->noVerify;
    else if (arg == QLatin1String("--demo"))
        flag = &o->demo;
    else if (arg == QLatin1String("-q") || arg == QLatin1String("--quiet"))
        flag = &o->quiet;
    else if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
        flag = &o->help;
    else if (arg == QLatin1String("--version"))
        flag = &o->version;
    else if (arg == QLatin1String("--yes"))
        flag = &o->yes;
    else if (arg == QLatin1String("--json"))
        flag = &o->json;
    if (!flag)
        return false;
    *flag = true;
    return true;
}

/// Command options that take a value: the value is the command's, even
/// when it looks like an option.
bool takesValue(const QString &arg) { return arg == QLatin1String("-o"); }

} // namespace

bool parseNumber(const QString &text, qint32 *value)
{
    bool ok = false;
    const qint64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                         ? text.mid(2).toLongLong(&ok, 16)
                         : text.toLongLong(&ok, 10);
    if (!ok || v < 0 || v > 0x7FFFFFFF)
        return false;
    *value = static_cast<qint32>(v);
    return true;
}

bool parseCliOptions(const QStringList &argv, CliOptions *o, QString *error)
{
    bool bOptionsEnd = false; // after "--" everything is the command's
    error->clear();
    for (int i = 0; i < argv.size(); ++i) {
        const QString arg = argv.at(i);
        if (!bOptionsEnd && arg == QLatin1String("--")) {
            bOptionsEnd = true;
            continue;
        }
        if (!bOptionsEnd && takeGlobal(argv, i, o, error))
            continue;
        if (!error->isEmpty())
            return false;
        if (!o->command.isEmpty() && !bOptionsEnd && takesValue(arg)) {
            QString value;
            if (!takeValue(argv, i, arg, &value, error))
                return false;
            o->args << arg << value;
        } else if (!o->command.isEmpty()) {
            o->args << arg;
        } else if (!bOptionsEnd && arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            o->command = arg;
        }
    }
    return true;
}
