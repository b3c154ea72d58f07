// SPDX-License-Identifier: Apache-2.0
#include "SimControl.h"

#include <optional>

#include <QRegularExpression>
#include <QStringList>

#include "SimReader.h"
#include "textenc/Latin1.h"

namespace {

// Turns one text line into an action on the simulated reader and one reply. execute() splits the
// line at blanks, picks the command by its first word and hands the remaining words to a helper
// where they need checking. Helpers check their arguments before they touch m_reader, so a refused
// command leaves the reader as it was. The baud and quit commands only emit signals, leaving the
// effect to whoever is connected.
const QString kOK = QStringLiteral("OK");

QString error(const QString &why)
{
    return QStringLiteral("ERR ") + why;
}

/// Decimal, or hexadecimal after "0x".
std::optional<int> number(const QString &text)
{
    bool ok = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const int value = hex ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    // A bare "0x" leaves no digits, so the conversion fails and nothing is returned; "-5" converts
    // but is refused for its sign. "0x1F" gives 31.
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> registerNumber(const QString &text)
{
    const std::optional<int> reg = number(text);
    // Callers index registers with this result, so the bound is strict: "0x1FF" (511) passes, 512
    // does not.
    return reg && *reg < SimReader::kRegisterCount ? reg : std::nullopt;
}

/// The rest of the line after the command word, blanks kept.
QString restOf(const QString &line)
{
    // Trimming first keeps blanks before the command from being taken for the separator. Only one
    // blank is dropped after the command word, so further ones stay in the text, while those at
    // the line's end are lost.
    const QString trimmed = line.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : trimmed.mid(blank + 1);
}

} // namespace

SimControl::SimControl(SimReader &reader, QObject *parent)
    : QObject(parent)
    , m_reader(reader)
{
}

QString SimControl::execute(const QString &line)
{
    // Runs of blanks collapse here, which is why version and poll take their text from the
    // untouched line through restOf().
    QStringList args = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (args.isEmpty())
        return error(QStringLiteral("empty command"));
    // Only the command word is lowercased; arguments keep the case they were typed in.
    const QString command = args.takeFirst().toLower();
    if (command == QLatin1String("card"))
        return card(args);
    if (command == QLatin1String("remove")) {
        m_reader.removeCard();
        return kOK;
    }
    if (command == QLatin1String("fault"))
        return fault(args);
    if (command == QLatin1String("get"))
        return getRegister(args);
    if (command == QLatin1String("set"))
        return setRegister(args);
    if (command == QLatin1String("regs"))
        return registers();
    if (command == QLatin1String("load"))
        return load(args);
    if (command == QLatin1String("writes"))
        return writes();
    if (command == QLatin1String("clear-writes")) {
        m_reader.clearWrites();
        return kOK;
    }
    // Heard bytes map one to one to characters through Latin-1. With nothing heard the reply is a
    // plain "OK" without a trailing blank.
    if (command == QLatin1String("heard"))
        return m_reader.heard().isEmpty() ? kOK : kOK + QLatin1Char(' ') + QString::fromLatin1(m_reader.heard());
    if (command == QLatin1String("clear-heard")) {
        m_reader.clearHeard();
        return kOK;
    }
    if (command == QLatin1String("version")) {
        m_reader.setVersionText(textenc::toBytes(restOf(line)));
        return kOK;
    }
    if (command == QLatin1String("poll")) {
        m_reader.setPollText(textenc::toBytes(restOf(line)));
        return kOK;
    }
    if (command == QLatin1String("baud"))
        return baud(args);
    if (command == QLatin1String("quit")) {
        // Slots connected directly run before the reply is returned, so they must not count on it
        // having been printed.
        emit quitRequested();
        return kOK;
    }
    return error(QStringLiteral("unknown command \"%1\"").arg(command));
}

QString SimControl::card(const QStringList &args)
{
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,32}$"));
    // A wrong argument count leaves the type empty, so it ends in the same usage reply as a bad
    // number and at(0) is never read out of range.
    const std::optional<int> type = args.size() == 2 ? number(args.at(0)) : std::nullopt;
    if (!type || *type > 0xFF)
        return error(QStringLiteral("usage: card TYPE ID (TYPE 0-255, ID hexadecimal digits)"));
    // The ID is passed on as text and not decoded to bytes, so an odd number of digits such as
    // "ABC" is accepted.
    if (!hexDigits.match(args.at(1)).hasMatch())
        return error(QStringLiteral("card ID \"%1\" is not 1-32 hexadecimal digits").arg(args.at(1)));
    m_reader.presentCard(*type, args.at(1).toLatin1());
    return kOK;
}

QString SimControl::fault(const QStringList &args)
{
    if (args.size() != 2 || (args.at(1) != QLatin1String("on") && args.at(1) != QLatin1String("off")))
        return error(QStringLiteral("usage: fault NAME[=ARG] on|off"));
    QString why;
    // The setting is parsed for "off" as well, so a fault that requires a value needs one there
    // too: "fault delay off" is refused, "fault delay=0 off" is accepted.
    const std::optional<SimFaultSetting> setting = simfault::parse(args.at(0), &why);
    if (!setting)
        return error(why);
    m_reader.setFault(*setting, args.at(1) == QLatin1String("on"));
    return kOK;
}

QString SimControl::getRegister(const QStringList &args) const
{
    const std::optional<int> reg = args.size() == 1 ? registerNumber(args.at(0)) : std::nullopt;
    if (!reg)
        return error(QStringLiteral("usage: get REG (0-511)"));
    // Two digits with a leading zero, in upper case: a register holding 10 is answered "OK 0A".
    return kOK + QLatin1Char(' ') + QStringLiteral("%1").arg(m_reader.reg(*reg), 2, 16, QLatin1Char('0')).toUpper();
}

QString SimControl::setRegister(const QStringList &args)
{
    const std::optional<int> reg = args.size() == 2 ? registerNumber(args.at(0)) : std::nullopt;
    const std::optional<int> value = args.size() == 2 ? number(args.at(1)) : std::nullopt;
    // The upper limit is checked before the cast to quint8 below, which would otherwise wrap 256
    // to 0.
    if (!reg || !value || *value > 0xFF)
        return error(QStringLiteral("usage: set REG VALUE (REG 0-511, VALUE 0-255)"));
    m_reader.setReg(*reg, quint8(*value));
    return kOK;
}

QString SimControl::registers() const
{
    const SimReader::Registers &regs = m_reader.registers();
    // Two digits per register in index order, the same layout load accepts, so a dump without its
    // "OK " can be loaded again.
    const QByteArray bytes(reinterpret_cast<const char *>(regs.data()), int(regs.size()));
    return kOK + QLatin1Char(' ') + QString::fromLatin1(bytes.toHex().toUpper());
}

QString SimControl::load(const QStringList &args)
{
    QByteArray bytes;
    // Joining the words without a separator lets the digits be typed in blank-separated groups.
    if (!parseRegisterHex(args.join(QString()), &bytes))
        return error(QStringLiteral("usage: load HEX (1024 hexadecimal digits)"));
    SimReader::Registers regs;
    // The copy fits exactly because parseRegisterHex() only succeeds with kRegisterCount bytes.
    std::copy(bytes.cbegin(), bytes.cend(), regs.begin());
    m_reader.setRegisters(regs);
    return kOK;
}

QString SimControl::writes() const
{
    QStringList numbers;
    // Register numbers are listed in decimal, for example "OK 3,17".
    for (int reg : m_reader.writes())
        numbers << QString::number(reg);
    return numbers.isEmpty() ? kOK : kOK + QLatin1Char(' ') + numbers.join(QLatin1Char(','));
}

QString SimControl::baud(const QStringList &args)
{
    const std::optional<int> rate = args.size() == 1 ? number(args.at(0)) : std::nullopt;
    // 50 is the lowest nonzero rate in PtySpeed's table. The limit also keeps out 0, which PtyLink
    // takes to mean any speed.
    if (!rate || *rate < 50)
        return error(QStringLiteral("usage: baud N (bits per second)"));
    emit baudRequested(*rate);
    return kOK;
}

bool SimControl::parseRegisterHex(const QString &text, QByteArray *registers)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    // fromHex() skips characters that are not hexadecimal instead of failing, so they must be
    // refused here. The pattern would match empty text, but the length check does not. On failure
    // the caller's array is left untouched.
    if (digits.size() != 2 * SimReader::kRegisterCount || !hex.match(digits).hasMatch())
        return false;
    *registers = QByteArray::fromHex(digits.toLatin1());
    return true;
}
