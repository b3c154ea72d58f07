// SPDX-License-Identifier: Apache-2.0
#include "cli/CliOptions.h"

namespace {

bool takeValue(const QStringList &argv, int &i, const QString &name, QString *value, QString *error)
{
    const QString arg = argv.at(i);
    if (arg.startsWith(name + QLatin1Char('='))) {
        *value = arg.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= argv.size()) {
        *error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    *value = argv.at(++i);
    return true;
}

bool isOption(const QString &arg, const QString &name)
{
    return arg == name || arg.startsWith(name + QLatin1Char('='));
}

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
    for (int i = 0; i < argv.size(); ++i) {
        const QString arg = argv.at(i);
        if (!o->command.isEmpty()) {
            if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
                o->help = true;
            else if (arg == QLatin1String("--yes"))
                o->yes = true;
            else if (arg == QLatin1String("--json"))
                o->json = true;
            else
                o->args << arg;
            continue;
        }
        QString value;
        if (isOption(arg, QStringLiteral("--port"))) {
            if (!takeValue(argv, i, QStringLiteral("--port"), &o->port, error))
                return false;
        } else if (isOption(arg, QStringLiteral("--baud"))) {
            if (!takeValue(argv, i, QStringLiteral("--baud"), &value, error))
                return false;
            if (!parseNumber(value, &o->baud) || o->baud == 0) {
                *error = QStringLiteral("--baud takes a rate in bits per second, not \"%1\"").arg(value);
                return false;
            }
        } else if (isOption(arg, QStringLiteral("--color"))) {
            if (!takeValue(argv, i, QStringLiteral("--color"), &value, error))
                return false;
            if (value == QLatin1String("auto"))
                o->color = ColorMode::Auto;
            else if (value == QLatin1String("always"))
                o->color = ColorMode::Always;
            else if (value == QLatin1String("never"))
                o->color = ColorMode::Never;
            else {
                *error = QStringLiteral("--color takes auto, always or never");
                return false;
            }
        } else if (arg == QLatin1String("--no-quick")) {
            o->noQuick = true;
        } else if (arg == QLatin1String("--demo")) {
            o->demo = true;
        } else if (arg == QLatin1String("-q") || arg == QLatin1String("--quiet")) {
            o->quiet = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o->help = true;
        } else if (arg == QLatin1String("--version")) {
            o->version = true;
        } else if (arg == QLatin1String("--yes")) {
            o->yes = true;
        } else if (arg == QLatin1String("--json")) {
            o->json = true;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            o->command = arg;
        }
    }
    return true;
}
