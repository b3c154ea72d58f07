// SPDX-License-Identifier: Apache-2.0
// What brix-cli says is what the reader holds, over random sequences of
// commands (read, get, dump, write of random valid files, set, restore,
// defaults, provision of two readers) against two simulated readers, with a
// fault at random points: a stall, a lost reply, garbage, bad checksums, an
// unplug, a signal to brix-cli, and late replies that cross into the next
// run. After every command the readers' registers, read through the
// simulator's control channel, are compared with what the run said.
//
// Seeded: a failing sequence prints its seed and its steps, and
//   BRIX_PROPERTY_SEED=N [BRIX_PROPERTY_FAMILY=NAME] tst_cli_property
// runs that one again. BRIX_PROPERTY_CASES sets the number of sequences of
// each family (make soak runs many), BRIX_PROPERTY_STEPS their length, and
// BRIX_PROPERTY_VERBOSE=1 prints each step with its exit and time.
// The families (see Family) each test one part of the promise, and the
// regression rows keep the sequences found failing. Timed faults (an unplug, a signal, garbage switched on) land at a
// time, not at a command, so a replay repeats the sequence and the fault but
// not always the exact byte it hit.
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"
#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/ControlNames.h"

using namespace clifixture;

namespace {

constexpr quint32 kSuiteSeed = 0x33F0A5E5;
constexpr int kReaders = 2;
constexpr int kRunDeadlineMs = 60000;
/// Longer than any reply the simulator holds back, so the next run starts on a quiet line.
constexpr int kSettleMarginMs = 300;

/// The families of sequences. Each family's faults test one part of the
/// promise.
enum class Family {
    /// Faults only on commands that write nothing (read, get, dump); every
    /// write runs on a quiet line. A late reply is waited out before the next run.
    ReadFaults,
    /// Faults anywhere, the middle of a write included: a write that fails
    /// part-way must name what may have changed, and one that says OK must
    /// have been read back.
    WriteFaults,
    /// Replies that come after their run gave up (a long stall, a run killed
    /// while the reader answers late), with the next run started at once.
    LateReplies,
    /// Writes of files with one value the writer would never write (a typo,
    /// a number with a tail, a pair the reader would change): refused whole,
    /// nothing written.
    BadValues,
    /// Readers that hold what the tool's own table would not write: an
    /// empty convert slot before a used one, an entry of a type the tool
    /// does not know. What read prints, written back, changes no register.
    OddImages,
};

struct FamilyInfo {
    Family family;
    const char *name;
};

const FamilyInfo kFamilies[] = {
    {Family::ReadFaults, "read-faults"},
    {Family::WriteFaults, "write-faults"},
    {Family::LateReplies, "late-replies"},
    {Family::BadValues, "bad-values"},
    {Family::OddImages, "odd-images"},
};

/// Sequences the test once found failing, kept so that they stay fixed
/// (each seed stands for the sequence this file's generator makes of it).
struct RegressionRow {
    Family family;
    quint32 seed;
    int steps; ///< the length it was found with
    const char *what;
};
const QList<RegressionRow> kRegressions = {
    {Family::WriteFaults, 801682008u, 5, "garbage in a write: Baudrate written, no word of it"},
    {Family::WriteFaults, 1607332865u, 5, "garbage in a write: one parameter done, one in progress, neither named"},
    {Family::WriteFaults, 3537795405u, 5, "provision's verify meets bad checksums after every write went in"},
    {Family::WriteFaults, 1197681914u, 5, "an erased reader written back register by register: only bytes without meaning change"},
    {Family::LateReplies, 3840250730u, 5, "the read after runs killed mid-answer may fail; a failure is no wrong report"},
    {Family::BadValues, 834910463u, 5, "Language=abc written as 0"},
    {Family::BadValues, 793644755u, 5, "Language=3abc written as 3"},
    {Family::BadValues, 2655142726u, 5, "KeyboardOutput=Ture written as False"},
    {Family::BadValues, 1296485999u, 5, "PrefixHex=414 written as 41 04"},
    {Family::BadValues, 2712233884u, 5, "Filter_Length(1)=300 reported as written"},
    {Family::BadValues, 1887958546u, 5, "Filter_Start(1)=0 reported as written"},
    {Family::OddImages, 3092201478u, 5, "a gap before two entries: write-back moves them up a slot"},
    {Family::OddImages, 3016491267u, 5, "an entry of type 0x07 written back register by register as 0xF0"},
};

/// WriteBack: what read printed, written back at once (the read runs without a fault).
enum class Command { Read, Get, Dump, Write, Set, Restore, Defaults, Provision, WriteBack };
enum class Fault { None, Stall, Lose, Garbage, BadChecksum, Unplug, Signal, LateStall, SlowKill };

bool writes(Command c)
{
    return c == Command::Write || c == Command::Set || c == Command::Restore || c == Command::Defaults
        || c == Command::Provision || c == Command::WriteBack;
}

const char *nameOf(Command c)
{
    switch (c) {
    case Command::Read: return "read";
    case Command::Get: return "get";
    case Command::Dump: return "dump";
    case Command::Write: return "write";
    case Command::Set: return "set";
    case Command::Restore: return "restore";
    case Command::Defaults: return "defaults";
    case Command::Provision: return "provision";
    case Command::WriteBack: return "write-back";
    }
    return "?";
}

struct Step {
    Command command = Command::Read;
    int reader = 0;          ///< 0 or 1; provision takes both
    bool noQuick = false;
    QByteArray file;         ///< write, provision: the settings file
    QString key, value;      ///< get, set
    int image = -1;          ///< restore: which earlier image
    Fault fault = Fault::None;
    int at = 0;              ///< stall, lose: the command counted from 1; timed faults: ms after the first output
    int ms = 0;              ///< stall: how long the reply is held back; slow kill: the reader's delay
    int signal = 0;          ///< signal, slow kill: which signal
    QByteArray badLine;      ///< write, provision: the file's one bad line, refused whole

    QString describe() const
    {
        QString text = QLatin1String(nameOf(command));
        if (command == Command::Provision)
            text += QLatin1String(" COM1,COM2");
        else
            text += QStringLiteral(" COM%1").arg(reader + 1);
        if (noQuick)
            text += QLatin1String(" --no-quick");
        if (!key.isEmpty())
            text += QLatin1Char(' ') + key;
        if (command == Command::Set)
            text += QLatin1Char(' ') + value;
        if (command == Command::Restore)
            text += QStringLiteral(" image %1").arg(image);
        if (!badLine.isEmpty())
            text += QStringLiteral(" with \"%1\"").arg(QString::fromLatin1(badLine));
        switch (fault) {
        case Fault::None: break;
        case Fault::Stall: text += QStringLiteral(" [stall=%1:%2]").arg(at).arg(ms); break;
        case Fault::LateStall: text += QStringLiteral(" [late stall=%1:%2, next run at once]").arg(at).arg(ms); break;
        case Fault::Lose: text += QStringLiteral(" [lose=%1]").arg(at); break;
        case Fault::Garbage: text += QStringLiteral(" [garbage %1 ms in]").arg(at); break;
        case Fault::BadChecksum: text += QStringLiteral(" [bad-rx-checksum %1 ms in]").arg(at); break;
        case Fault::Unplug: text += QStringLiteral(" [unplug %1 ms in]").arg(at); break;
        case Fault::Signal: text += QStringLiteral(" [signal %1 %2 ms in]").arg(signal).arg(at); break;
        case Fault::SlowKill:
            text += QStringLiteral(" [delay=%1, signal %2 %3 ms in, next run at once]").arg(ms).arg(signal).arg(at);
            break;
        }
        return text;
    }
};

QString textOf(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

// --- The configurations a sequence writes -------------------------------------------

/// Random valid configurations, every value in its range, as the writer writes them.
class RandomFiles
{
public:
    explicit RandomFiles(QRandomGenerator &random) : m_random(random) {}

    ReaderSettings settings()
    {
        ReaderSettings s;
        s.Prefix = bytes(16);
        s.Postfix = bytes(16);
        s.OnRemove = bytes(16);
        static const qint32 kRates[] = {2400, 4800, 9600, 14400, 19200};
        s.Baudrate = kRates[below(5)];
        s.Language = below(256);
        s.TagFrequency = below(4);
        s.UsbInterface = below(256);
        s.Delimiter = below(256);
        s.KeyboardOutput = below(2);
        s.DisplayCardType = below(2);
        s.CardConvert = below(2);
        s.UseRightKeypad = below(2);
        s.CardNumericSys = below(256);
        s.CardNumericSeq = below(256);
        s.EMCardNumericSeq = below(256);
        s.IDWithoutLeadingZeros = below(2);
        s.BuzzerEnabled = below(2);
        for (qint32 i = 0; i < RegisterCodecs::FilterCount; ++i) {
            const qint32 max = RegisterCodecs::filterMaximum(i);
            CardFilterPair &pair = s.CardFilter[size_t(i)];
            pair.Start = 1 + below(max);
            pair.Length = 1 + below(max - pair.Start + 1);
        }
        // Mostly a few entries: every entry is 24 register writes.
        const qint32 entries = below(8) == 0 ? below(RegisterCodecs::ConvertEntryCount + 1) : below(4);
        for (qint32 i = 0; i < entries; ++i) {
            const CardTypeInfo &type = CardTypes::all()[size_t(below(5))];
            QString id;
            for (qint32 d = 0; d < type.IDDigits; ++d)
                id += QLatin1Char("0123456789ABCDEF"[below(16)]);
            s.CardInfo[size_t(i)] = ConvertEntry{type.Code, id, bytes(16)};
        }
        return s;
    }

    /// A settings file of random values holding a random part of the
    /// parameters (a text keeps both its lines, a filter both of its keys,
    /// the convert table its count and rows together).
    QByteArray file()
    {
        const ReaderSettings s = settings();
        // Split where the writer ends its lines: an LF alone stays inside a text.
        const QByteArray text = modInfoFile::InfoFileText(s, ConvertRows::Of(s), false);
        QMap<QByteArray, bool> keep;
        QList<QByteArray> kept;
        for (qsizetype at = 0, end; at < text.size(); at = end + 2) {
            end = text.indexOf("\r\n", at);
            if (end < 0)
                end = text.size();
            const QByteArray line = text.mid(at, end - at);
            if (line.isEmpty())
                continue;
            const QByteArray group = groupOf(line);
            if (!keep.contains(group))
                keep.insert(group, group == "[General]" || group == "FileVersion" || below(5) < 2);
            if (keep.value(group))
                kept << line;
        }
        return crlf(kept);
    }

    qint32 below(qint32 n) { return qint32(m_random.bounded(quint32(n))); }

private:
    static QByteArray groupOf(const QByteArray &line)
    {
        if (!line.contains('='))
            return line;
        QByteArray key = line.left(line.indexOf('='));
        if (key.startsWith("Convert"))
            return "Convert";
        if (key.startsWith("Filter_"))
            return "Filter" + key.mid(key.indexOf('('));
        if (key.endsWith("Hex"))
            key.chop(3);
        return key;
    }

    /// Up to n bytes; neither terminator (0x00, 0xFF) of a register field.
    QByteArray bytes(qint32 n)
    {
        QByteArray b(below(n + 1), '\0');
        for (char &c : b)
            c = char(1 + below(254));
        return b;
    }

    QRandomGenerator &m_random;
};

// --- What the readers hold ---------------------------------------------------------

ReaderSettings decoded(const QByteArray &image)
{
    RegisterImage registers{};
    std::copy(image.cbegin(), image.cend(), registers.begin());
    ReaderSettings s;
    modBrix7 module;
    module.DecodeImage(registers, s);
    return s;
}

/// The file laid over base the way every door of the tool lays it.
ReaderSettings merged(const QString &file, ReaderSettings base)
{
    QString error;
    if (!SettingsMerge::MergeFile(file, base, &error))
        qWarning("the test's own file %s does not load: %s", qPrintable(file), qPrintable(error));
    return base;
}

QSet<QString> differingKeys(const ReaderSettings &a, const ReaderSettings &b)
{
    QSet<QString> keys;
    for (const SettingDifference &d : SettingsDiff::Between(a, b))
        keys.insert(d.key);
    return keys;
}

QString listed(const QSet<QString> &keys)
{
    QStringList list = keys.values();
    list.sort();
    return list.isEmpty() ? QStringLiteral("(none)") : list.join(QLatin1String(", "));
}

/// The keys of a record's list: an array of keys or of objects with a
/// "key", or one such key or object alone.
QSet<QString> keysOf(const QJsonValue &list)
{
    const auto keyOf = [](const QJsonValue &v) {
        return v.isObject() ? v.toObject().value(QLatin1String("key")).toString() : v.toString();
    };
    QSet<QString> keys;
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray())
            keys.insert(keyOf(v));
    } else if (!list.isUndefined() && !list.isNull() && !keyOf(list).isEmpty()) {
        keys.insert(keyOf(list));
    }
    return keys;
}

/// What get prints for a parameter of one value.
/// What changed between two images in what the registers mean: each
/// parameter whose value differs, and each convert slot whose bytes differ
/// (type, ID and output up to its end), which the decoded value does not
/// show for an entry of a type the tool does not know. Bytes without a
/// meaning are left out: the ID and output of a slot empty in both, and an
/// erased register that reads as the factory value written out as that
/// value (as a write of every register writes it).
QStringList meaningfulChanges(const QByteArray &before, const QByteArray &after)
{
    QStringList changes = differingKeys(decoded(before), decoded(after)).values();
    for (int slot = 0; slot < RegisterCodecs::ConvertEntryCount; ++slot) {
        const int at = RegisterCodecs::RegConvertTable + slot * RegisterCodecs::ConvertEntrySize;
        if (quint8(before[at]) == 0xFF && quint8(after[at]) == 0xFF)
            continue;
        const int output = RegisterCodecs::RegOutputStrings + slot * RegisterCodecs::StringFieldSize;
        const auto field = [output](const QByteArray &image) {
            return RegisterCodecs::decodeStringField(image.mid(output, RegisterCodecs::StringFieldSize));
        };
        if (before.mid(at, RegisterCodecs::ConvertEntrySize) != after.mid(at, RegisterCodecs::ConvertEntrySize)
            || field(before) != field(after))
            changes << QStringLiteral("slot %1: %2 %3 -> %4 %5")
                           .arg(slot + 1)
                           .arg(textOf(before.mid(at, RegisterCodecs::ConvertEntrySize).toHex(' ')),
                                textOf(field(before).toHex(' ')),
                                textOf(after.mid(at, RegisterCodecs::ConvertEntrySize).toHex(' ')),
                                textOf(field(after).toHex(' ')));
    }
    changes.sort();
    return changes;
}

/// The parameters the "Changed KEY: OLD -> NEW" lines of stderr name, for
/// the reader on port (provision puts "PORT: " in front of each line).
QSet<QString> changedLines(const QByteArray &err, const QString &port)
{
    QSet<QString> keys;
    for (const QByteArray &raw : err.split('\n')) {
        QString line = QString::fromLatin1(raw).trimmed();
        const qsizetype time = line.indexOf(QLatin1String(" - "));
        if (time >= 0)
            line = line.mid(time + 3);
        if (line.startsWith(QLatin1String("COM"))) {
            if (!line.startsWith(port + QLatin1String(": ")))
                continue;
            line = line.mid(port.size() + 2);
        }
        if (!line.startsWith(QLatin1String("Changed ")) || line.startsWith(QLatin1String("Changed nothing")))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            keys.insert(line.mid(8, colon - 8));
    }
    return keys;
}

QString shownValue(const ParameterDescriptor &d, const ReaderSettings &s)
{
    switch (d.Kind) {
    case ParameterKind::Number: return QString::number(s.*d.Number);
    case ParameterKind::FlagWord: return s.*d.Flag ? QStringLiteral("True") : QStringLiteral("False");
    case ParameterKind::FlagDigit: return s.*d.Flag ? QStringLiteral("1") : QStringLiteral("0");
    case ParameterKind::Text: return textenc::bracketed(s.*d.Text);
    default: return QString();
    }
}

// --- What a failed write says it may have changed ----------------------------------

/// The three lists of a write that failed part-way, from its --log record:
/// "changes" (the parameters whose write completed), "partial" (the one in
/// progress, which may hold part of the change) and "not_written". Each is a
/// list of keys or of objects with a "key". A record without "partial" and
/// "not_written" carries no such lists (its "changes" then says what the
/// write set out to change), and known stays false.
struct PartialWriteLists {
    bool known = false;
    QSet<QString> changed, partial, notWritten;
};

PartialWriteLists partialWriteLists(const QJsonObject &record)
{
    PartialWriteLists lists;
    lists.known = record.contains(QLatin1String("partial")) || record.contains(QLatin1String("not_written"));
    if (!lists.known)
        return lists;
    lists.changed = keysOf(record.value(QLatin1String("changes")));
    lists.partial = keysOf(record.value(QLatin1String("partial")));
    lists.notWritten = keysOf(record.value(QLatin1String("not_written")));
    return lists;
}

// --- The classes of fault the oracle finds ------------------------------------------

const char *const kLateReply = "late reply crossing runs";
const char *const kNoReadBack = "no read-back";
const char *const kNoPartialLists = "missing partial lists";
const char *const kLenient = "lenient file values";
const char *const kLossy = "lossy round trip";
const char *const kUnknown = "something else";

struct Finding {
    const char *kind = nullptr;
    QString text;
    explicit operator bool() const { return kind != nullptr; }
};

/// One simulated reader and what the test knows it holds.
struct Reader {
    std::unique_ptr<SimReaderProcess> sim;
    QByteArray image;        ///< the registers after the last step
    QByteArray unplugged;    ///< the registers at the moment it was unplugged in this step
    QStringList armed;       ///< faults switched on for this step
};

} // namespace

class tst_CliProperty : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_defaultsPath; ///< the shipped Default.ini
    std::array<Reader, kReaders> m_readers;
    QList<QByteArray> m_history; ///< every image a reader held, for restore
    int m_run = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool startReader(int i, const QByteArray &image)
    {
        Reader &r = m_readers[size_t(i)];
        r.sim = std::make_unique<SimReaderProcess>();
        QStringList args{QStringLiteral("--no-pace")};
        if (image.size() == 512 && image != QByteArray(512, '\xFF')) {
            const QString file = path(QStringLiteral("registers%1.hex").arg(i));
            if (!writeFile(file, image.toHex()))
                return false;
            args << QStringLiteral("--registers") << file;
        }
        if (!r.sim->start(args))
            return false;
        r.image = r.sim->registers();
        return r.image == (image.isEmpty() ? QByteArray(512, '\xFF') : image);
    }

    QProcessEnvironment environment() const
    {
        QStringList ports;
        for (int i = 0; i < kReaders; ++i)
            ports << QStringLiteral("COM%1=%2").arg(i + 1).arg(m_readers[size_t(i)].sim->portPath());
        return cliEnvironment(ports.join(QLatin1Char(':')), path(QStringLiteral("config")));
    }

    Step randomStep(QRandomGenerator &random, Family family)
    {
        RandomFiles files(random);
        Step step;
        const int pick = files.below(100);
        step.command = family == Family::OddImages && pick < 50 ? Command::WriteBack
                     : pick < 6  ? Command::WriteBack
                     : pick < 14 ? Command::Read
                     : pick < 24 ? Command::Get
                     : pick < 32 ? Command::Dump
                     : pick < 60 ? Command::Write
                     : pick < 72 ? Command::Set
                     : pick < 82 ? Command::Restore
                     : pick < 88 ? Command::Defaults
                                 : Command::Provision;
        step.reader = files.below(kReaders);
        // Register by register is slow: a whole write is every register.
        step.noQuick = files.below(writes(step.command) ? 20 : 6) == 0;
        if (step.command == Command::Write || step.command == Command::Provision)
            step.file = files.file();
        if (family == Family::BadValues && !step.file.isEmpty() && files.below(2) == 0) {
            static const char *const kBad[] = {"Language=abc", "Language=", "Language=3abc", "Language=2.5",
                                               "Language= 3", "KeyboardOutput=Ture", "PrefixHex=4G42",
                                               "PrefixHex=414", "Filter_Length(1)=300", "Filter_Start(1)=0",
                                               "Filter_Start(1)=-5", "Baudrate=9600x"};
            step.badLine = kBad[files.below(int(std::size(kBad)))];
            // The bad line in place of its key's line (and a text's other form).
            const QByteArray key = step.badLine.left(step.badLine.indexOf('='));
            const QByteArray text = key.endsWith("Hex") ? key.left(key.size() - 3) : QByteArray();
            QList<QByteArray> lines;
            for (const QByteArray &line : step.file.split('\n'))
                if (!line.isEmpty() && !line.startsWith(key + '=') && (text.isEmpty() || !line.startsWith(text + '=')))
                    lines << line.chopped(line.endsWith('\r') ? 1 : 0);
            lines << step.badLine;
            step.file = crlf(lines);
        }
        if (step.command == Command::Get || step.command == Command::Set) {
            QList<const ParameterDescriptor *> choices;
            for (const ParameterDescriptor &d : ParameterDescriptors::all())
                if (d.Kind == ParameterKind::Number || d.Kind == ParameterKind::FlagWord
                    || d.Kind == ParameterKind::FlagDigit
                    || (d.Kind == ParameterKind::Text && step.command == Command::Get))
                    choices << &d;
            const ParameterDescriptor &d = *choices.at(files.below(int(choices.size())));
            step.key = QLatin1String(d.FileKey);
            step.value = shownValue(d, files.settings());
        }
        if (step.command == Command::Restore)
            step.image = files.below(int(m_history.size()));

        const bool faulted = files.below(100) < 40;
        if (!faulted || (family != Family::WriteFaults && family != Family::LateReplies && writes(step.command)))
            return step;
        // A command of a quick read comes among the first few; a write's
        // register commands follow its read; register by register, many more.
        const int commands = (writes(step.command) ? 24 : 6) * (step.noQuick ? 8 : 1);
        if (family == Family::LateReplies) {
            // A long stall in a write would fail it part-way, which is the
            // other family's; here a stalled read's reply meets the next run.
            if (!writes(step.command) && files.below(3) > 0) {
                step.fault = Fault::LateStall;
                step.at = 1 + files.below(commands);
                step.ms = 520 + files.below(2000);
            } else {
                step.fault = Fault::SlowKill;
                step.ms = 10 + files.below(31);
                step.at = files.below(writes(step.command) ? 400 : 120);
                step.signal = QList<int>{SIGINT, SIGTERM, SIGKILL}.at(files.below(3));
            }
            return step;
        }
        const Fault faults[] = {Fault::Stall, Fault::Lose, Fault::Garbage, Fault::BadChecksum, Fault::Unplug,
                                Fault::Signal};
        step.fault = faults[files.below(6)];
        step.at = step.fault == Fault::Stall || step.fault == Fault::Lose ? 1 + files.below(commands)
                                                                           : files.below(writes(step.command) ? 60 : 25);
        if (step.fault == Fault::Stall)
            // Past the retry budget only where a write may be cut by it.
            step.ms = QList<int>{150, 400, 700, 2500}.at(files.below(family == Family::WriteFaults ? 4 : 3));
        if (step.fault == Fault::Signal)
            step.signal = QList<int>{SIGINT, SIGTERM, SIGKILL}.at(files.below(3));
        return step;
    }

    QStringList arguments(const Step &step) const
    {
        QStringList a{QStringLiteral("--color=never"), QStringLiteral("--log"), path(QStringLiteral("log.jsonl")),
                      QStringLiteral("--port"),
                      step.command == Command::Provision ? QStringLiteral("COM1,COM2")
                                                         : QStringLiteral("COM%1").arg(step.reader + 1)};
        if (step.noQuick)
            a << QStringLiteral("--no-quick");
        a << QLatin1String(step.command == Command::WriteBack ? "write" : nameOf(step.command));
        switch (step.command) {
        case Command::Get: a << step.key; break;
        case Command::Set: a << step.key << step.value; break;
        case Command::Write:
        case Command::WriteBack: a << path(QStringLiteral("file.ini")); break;
        case Command::Provision: a << path(QStringLiteral("file.ini")) << QStringLiteral("--all") << QStringLiteral("--json"); break;
        case Command::Restore: a << path(QStringLiteral("image.bin")); break;
        case Command::Defaults: a << QStringLiteral("--yes"); break;
        default: break;
        }
        return a;
    }

    /// Switches the step's fault on before the run or arms its timer on it;
    /// a timer not yet fired goes with timers.
    bool armFault(const Step &step, CliProcess &run, QObject *timers)
    {
        const int target = step.command == Command::Provision ? m_run % kReaders : step.reader;
        Reader &r = m_readers[size_t(target)];
        const auto on = [&r](const QString &fault) {
            r.armed << fault;
            return r.sim->setFault(fault);
        };
        const auto later = [&run, timers](int ms, std::function<void()> action) {
            auto once = std::make_shared<bool>(true);
            QObject::connect(&run, &CliProcess::stderrGrew, timers, [=] {
                if (std::exchange(*once, false))
                    QTimer::singleShot(ms, Qt::PreciseTimer, timers, action);
            });
        };
        switch (step.fault) {
        case Fault::None: return true;
        case Fault::Stall:
        case Fault::LateStall: return on(QStringLiteral("stall=%1:%2").arg(step.at).arg(step.ms));
        case Fault::Lose: return on(QStringLiteral("lose=%1").arg(step.at));
        case Fault::Garbage:
        case Fault::BadChecksum: {
            const QString fault = step.fault == Fault::Garbage ? QStringLiteral("garbage=%1").arg(m_run)
                                                               : QStringLiteral("bad-rx-checksum");
            later(step.at, [&r, fault] { r.sim->setFault(fault); });
            r.armed << fault;
            return true;
        }
        case Fault::Unplug:
            // Silent first, so that what the registers hold when read is what
            // they hold when the port goes.
            later(step.at, [&r] {
                r.sim->setFault(QStringLiteral("silent"));
                r.unplugged = r.sim->registers();
                r.sim->kill();
            });
            return true;
        case Fault::SlowKill:
            if (!on(QStringLiteral("delay=%1").arg(step.ms)))
                return false;
            Q_FALLTHROUGH();
        case Fault::Signal:
            later(step.at, [&run, signal = step.signal] { run.sendSignal(signal); });
            return true;
        }
        return false;
    }

    /// Ends the step's fault; an unplugged reader is plugged in again,
    /// holding what it held. Returns false when a reader cannot be brought back.
    bool settle(const Step &step)
    {
        if (step.fault == Fault::Stall)
            QTest::qWait(step.ms + kSettleMarginMs);
        for (int i = 0; i < kReaders; ++i) {
            Reader &r = m_readers[size_t(i)];
            if (!r.unplugged.isEmpty() || !r.sim->isRunning()) {
                const QByteArray image = r.unplugged.isEmpty() ? r.image : r.unplugged;
                r.unplugged.clear();
                r.armed.clear();
                if (!startReader(i, image))
                    return false;
                continue;
            }
            for (const QString &fault : std::as_const(r.armed))
                r.sim->setFault(fault, false);
            r.armed.clear();
        }
        return true;
    }

    QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : readFile(path(QStringLiteral("log.jsonl"))).split('\n'))
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }

    static QJsonObject recordFor(const QList<QJsonObject> &records, const QString &port)
    {
        for (const QJsonObject &o : records)
            if (records.size() == 1 || o.value(QLatin1String("port")).toString() == port)
                return o;
        return {};
    }

    /// The reader after a write-kind command: exact when the run said OK,
    /// otherwise old or intended and named.
    static Finding judgeWrite(bool ok, bool silenced, const QByteArray &before, const QByteArray &after,
                              const ReaderSettings &intended, const QJsonObject &record, const QSet<QString> &lines,
                              bool faulted)
    {
        const ReaderSettings was = decoded(before);
        const ReaderSettings now = decoded(after);
        const QSet<QString> moved = differingKeys(was, now);
        const QSet<QString> missing = differingKeys(intended, now);
        if (ok) {
            if (!missing.isEmpty())
                return {faulted ? kNoReadBack : kUnknown,
                        QStringLiteral("said OK, but the reader does not hold %1").arg(listed(missing))};
            const QSet<QString> named = keysOf(record.value(QLatin1String("changes")));
            if (named != moved)
                return {faulted ? kNoReadBack : kUnknown,
                        QStringLiteral("said OK naming the changes %1, but the reader's changed parameters are %2")
                            .arg(listed(named), listed(moved))};
            if (lines != moved)
                return {faulted ? kNoReadBack : kUnknown,
                        QStringLiteral("said OK with \"Changed\" lines for %1, but the reader's changed parameters are %2")
                            .arg(listed(lines), listed(moved))};
            return {};
        }
        // Parameters are written one after another: at most the one in
        // progress may hold part of its change, however the run ended.
        const QSet<QString> neither = moved & missing;
        if (neither.size() > 1)
            return {kUnknown, QStringLiteral("%1 hold neither the old nor the intended value").arg(listed(neither))};
        // A process killed outright can say nothing more.
        if (silenced)
            return {};
        if (moved.isEmpty())
            return {};
        const PartialWriteLists lists = partialWriteLists(record);
        if (!lists.known)
            return {kNoPartialLists, QStringLiteral("failed, and %1 changed on the reader without a list saying so")
                                         .arg(listed(moved))};
        if (!(neither - lists.partial).isEmpty())
            return {kUnknown, QStringLiteral("%1 hold neither value and are not named as partly written")
                                  .arg(listed(neither - lists.partial))};
        if (!(moved - lists.changed - lists.partial).isEmpty())
            return {kUnknown, QStringLiteral("%1 changed but are not named").arg(listed(moved - lists.changed - lists.partial))};
        if (!(lists.changed & missing).isEmpty())
            return {kUnknown, QStringLiteral("%1 are named as changed but do not hold their new value")
                                  .arg(listed(lists.changed & missing))};
        if (!(lists.notWritten & moved).isEmpty())
            return {kUnknown, QStringLiteral("%1 are named as not written but changed").arg(listed(lists.notWritten & moved))};
        return {};
    }

    Finding runStep(const Step &step, const Step *previous)
    {
        ++m_run;
        QFile::remove(path(QStringLiteral("log.jsonl")));
        if (!step.file.isEmpty() && !writeFile(path(QStringLiteral("file.ini")), step.file))
            return {kUnknown, QStringLiteral("cannot write the settings file")};
        if (step.command == Command::Set
            && !writeFile(path(QStringLiteral("set.ini")),
                          crlf({"[General]", (step.key + QLatin1Char('=') + step.value).toLatin1()})))
            return {kUnknown, QStringLiteral("cannot write the settings file")};
        if (step.command == Command::Restore && !writeFile(path(QStringLiteral("image.bin")), m_history.at(step.image)))
            return {kUnknown, QStringLiteral("cannot write the image")};

        if (step.command == Command::WriteBack) {
            const CliResult read = CliProcess::run({QStringLiteral("-q"), QStringLiteral("--port"),
                                                    QStringLiteral("COM%1").arg(step.reader + 1), QStringLiteral("read"),
                                                    QStringLiteral("-o"), path(QStringLiteral("file.ini"))},
                                                   kRunDeadlineMs, environment());
            // A read may fail (just after a killed run, say); then there is nothing to write back.
            if (read.exitCode != 0)
                return {};
        }
        std::array<ReaderSettings, kReaders> intended;
        for (int i = 0; i < kReaders; ++i) {
            const ReaderSettings was = decoded(m_readers[size_t(i)].image);
            switch (step.command) {
            case Command::Write:
            case Command::Provision:
                intended[size_t(i)] = step.badLine.isEmpty() ? merged(path(QStringLiteral("file.ini")), was) : was;
                break;
            case Command::Set:
                intended[size_t(i)] = merged(path(QStringLiteral("set.ini")), was);
                break;
            case Command::Restore: intended[size_t(i)] = decoded(m_history.at(step.image)); break;
            case Command::Defaults: intended[size_t(i)] = merged(m_defaultsPath, ReaderSettings()); break;
            default: intended[size_t(i)] = was; break;
            }
        }

        CliProcess run;
        run.setEnvironment(environment());
        auto timers = std::make_unique<QObject>();
        if (!armFault(step, run, timers.get()))
            return {kUnknown, QStringLiteral("the simulator refused the fault")};
        run.start(arguments(step));
        const CliResult r = run.wait(kRunDeadlineMs);
        if (qEnvironmentVariableIntValue("BRIX_PROPERTY_VERBOSE"))
            qInfo("exit %d%s after %lld ms", r.exitCode, r.crashed ? " (signal)" : "", r.elapsedMs);
        timers.reset(); // a fault due after the run's end never comes
        if (!r.finished)
            return {kUnknown, QStringLiteral("brix-cli still ran after %1 s").arg(kRunDeadlineMs / 1000)};
        const bool silenced = (step.fault == Fault::Signal || step.fault == Fault::SlowKill)
                              && (r.crashed || r.exitCode == 130 || r.exitCode == 143);
        if (!silenced && r.crashed)
            return {kUnknown, QStringLiteral("brix-cli crashed: ") + r.describe()};
        if (!settle(step))
            return {kUnknown, QStringLiteral("a simulated reader could not be started again")};

        // A reply from an earlier run may have been taken for this one.
        const bool lateBefore = previous
                                && (previous->fault == Fault::LateStall || previous->fault == Fault::SlowKill
                                    || previous->fault == Fault::Signal || previous->fault == Fault::Unplug);
        const bool faulted = step.fault != Fault::None;
        const auto classed = [&](Finding f) {
            if (f && lateBefore && f.kind != kNoPartialLists)
                f.kind = kLateReply;
            return f;
        };
        const QList<QJsonObject> logged = records();
        const bool ok = r.exitCode == 0;
        const QString said = QStringLiteral(" (exit %1; stderr ends: %2)").arg(r.exitCode).arg(textOf(r.err.right(300)));
        for (int i = 0; i < kReaders; ++i) {
            Reader &reader = m_readers[size_t(i)];
            const QByteArray before = reader.image;
            const QByteArray after = reader.sim->registers();
            if (after.size() != 512)
                return {kUnknown, QStringLiteral("reader %1 did not give its registers").arg(i + 1)};
            reader.image = after;
            if (!m_history.contains(after))
                m_history << after;
            const bool touched = step.command == Command::Provision || step.reader == i;
            if (!touched || !writes(step.command)) {
                if (after != before)
                    return classed({kUnknown, QStringLiteral("reader %1's registers changed in a command that writes "
                                                             "nothing to it").arg(i + 1) + said});
                continue;
            }
            const QString port = QStringLiteral("COM%1").arg(i + 1);
            if (!step.badLine.isEmpty()) {
                const QSet<QString> moved = differingKeys(decoded(before), decoded(after));
                if (ok || !moved.isEmpty())
                    return {kLenient, QStringLiteral("%1: a file with \"%2\" was %3; %4 changed")
                                          .arg(port, QString::fromLatin1(step.badLine),
                                               ok ? QStringLiteral("taken (exit 0)") : QStringLiteral("refused"),
                                               listed(moved)) + said};
                continue;
            }
            if (step.command == Command::WriteBack && ok) {
                if (const QStringList lost = meaningfulChanges(before, after); !lost.isEmpty())
                    return classed({kLossy, QStringLiteral("%1: what read printed, written back, changed %2")
                                                .arg(port, lost.join(QLatin1String("; "))) + said});
            }
            bool readerOk = ok;
            if (step.command == Command::Provision && !silenced) {
                // Each reader has its row; exit 0 only when every one passed.
                readerOk = false;
                const QJsonArray rows = QJsonDocument::fromJson(r.out).object().value(QLatin1String("readers")).toArray();
                for (const QJsonValue &row : rows)
                    if (row.toObject().value(QLatin1String("port")).toString() == port)
                        readerOk = row.toObject().value(QLatin1String("result")).toString() == QLatin1String("PASS");
                if (ok && !readerOk)
                    return {kUnknown, QStringLiteral("provision exit 0 without a PASS row for %1").arg(port) + said};
            }
            const Finding f = judgeWrite(readerOk && !silenced, silenced, before, after, intended[size_t(i)],
                                         recordFor(logged, port), changedLines(r.err, port), faulted);
            if (f)
                return classed({f.kind, QStringLiteral("%1: %2").arg(port, f.text) + said});
        }
        if (!ok)
            return {};

        // What a successful command printed is what the reader held.
        const QByteArray image = m_readers[size_t(step.reader)].image;
        const ReaderSettings held = decoded(image);
        if (step.command == Command::Read) {
            const QByteArray expected = modInfoFile::InfoFileText(held, ConvertRows::Of(held), false);
            if (canonical(r.out) != canonical(expected))
                return classed({kUnknown, QStringLiteral("read printed a configuration the reader does not hold:\n%1\nthe reader:\n%2")
                                    .arg(textOf(r.out), textOf(expected))});
        }
        if (step.command == Command::Dump && r.out != hexDump(image))
            return classed({kUnknown, QStringLiteral("dump printed registers the reader does not hold:\n") + textOf(r.out)});
        if (step.command == Command::Get) {
            const ParameterDescriptor *d = nullptr;
            for (const ParameterDescriptor &p : ParameterDescriptors::all())
                if (step.key == QLatin1String(p.FileKey))
                    d = &p;
            const QString expected = shownValue(*d, held);
            // A literal '<' shows in a form of its own once text forms are made unambiguous.
            // Printed in the locale's encoding (UTF-8), a byte above 0x7F as its character.
            const QString printed = QString::fromUtf8(r.out);
            if (!expected.contains(QLatin1Char('<')) && printed != expected + QLatin1Char('\n'))
                return classed({kUnknown, QStringLiteral("get %1 printed \"%2\", the reader holds \"%3\"")
                                              .arg(step.key, printed.trimmed(), expected)});
        }
        return {};
    }

    /// Three convert entries on both readers; then on COM1 the first slot
    /// emptied (a gap before two used ones), on COM2 the second entry's type
    /// made one the tool does not know (0x07).
    bool oddImages()
    {
        if (!writeFile(path(QStringLiteral("odd.ini")), changedConfiguration()))
            return false;
        for (int i = 0; i < kReaders; ++i) {
            const CliResult r = CliProcess::run({QStringLiteral("-q"), QStringLiteral("--port"),
                                                 QStringLiteral("COM%1").arg(i + 1), QStringLiteral("write"),
                                                 path(QStringLiteral("odd.ini"))},
                                                kRunDeadlineMs, environment());
            Reader &reader = m_readers[size_t(i)];
            if (r.exitCode != 0 || !reader.sim->setRegister(i == 0 ? 0 : RegisterCodecs::ConvertEntrySize,
                                                            i == 0 ? 0xFF : 0x07))
                return false;
            reader.image = reader.sim->registers();
            m_history << reader.image;
        }
        return true;
    }

    /// Runs one seeded sequence; an empty text when every step kept the promise.
    QString runSequence(Family family, quint32 seed, int steps)
    {
        m_history = {QByteArray(512, '\xFF')};
        for (int i = 0; i < kReaders; ++i)
            if (!startReader(i, QByteArray()))
                return QStringLiteral("a simulated reader did not start");
        if (family == Family::OddImages && !oddImages())
            return QStringLiteral("the readers could not be given their odd images");
        QRandomGenerator random(seed);
        QList<Step> done;
        for (int n = 0; n < steps; ++n) {
            done << randomStep(random, family);
            QElapsedTimer clock;
            clock.start();
            const Finding f = runStep(done.last(), n > 0 ? &done[n - 1] : nullptr);
            if (qEnvironmentVariableIntValue("BRIX_PROPERTY_VERBOSE"))
                qInfo("%s: %lld ms", qPrintable(done.last().describe()), clock.elapsed());
            if (!f)
                continue;
            QStringList lines;
            for (int k = 0; k < done.size(); ++k)
                lines << QStringLiteral("  %1. %2").arg(k + 1).arg(done[k].describe());
            return QStringLiteral("seed %1 (replay: BRIX_PROPERTY_SEED=%1 BRIX_PROPERTY_FAMILY=%2 BRIX_PROPERTY_STEPS=%7)\n%3\n"
                                  "[%4] step %5: %6")
                .arg(seed).arg(QLatin1String(kFamilies[int(family)].name), lines.join(QLatin1Char('\n')),
                               QLatin1String(f.kind)).arg(n + 1).arg(f.text).arg(steps);
        }
        return QString();
    }

    static int envNumber(const char *name, int fallback)
    {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value > 0 ? value : fallback;
    }

    static bool sanitized()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return true;
#else
        return qEnvironmentVariableIsSet("ASAN_OPTIONS") || qEnvironmentVariableIsSet("TSAN_OPTIONS");
#endif
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString bin = qEnvironmentVariable("BRIX_BIN_DIR", QCoreApplication::applicationDirPath());
        m_defaultsPath = QDir(bin).filePath(QStringLiteral("Default.ini"));
        QVERIFY2(QFileInfo(m_defaultsPath).isFile(), "Default.ini is not beside brix-cli");
    }

    /// The judge of a failed write on made-up outcomes, so that a change
    /// of the record's lists shows here first: Language and Delimiter were
    /// written, Baudrate was not.
    void failedWriteJudge_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("kind"); // empty: the judge finds nothing
        QTest::addRow("lists that say it") << QByteArray(R"({"changes":[{"key":"Language"},{"key":"Delimiter"}],)"
                                                         R"("partial":[],"not_written":["Baudrate"]})")
                                           << QString();
        QTest::addRow("in progress named as partial") << QByteArray(R"({"changes":["Language"],"partial":"Delimiter",)"
                                                                    R"("not_written":["Baudrate"]})")
                                                      << QString();
        QTest::addRow("no lists") << QByteArray(R"({"changes":[{"key":"Language"},{"key":"Delimiter"},{"key":"Baudrate"}]})")
                                  << QString::fromLatin1(kNoPartialLists);
        QTest::addRow("a change not named") << QByteArray(R"({"changes":["Language"],"partial":[],)"
                                                          R"("not_written":["Delimiter","Baudrate"]})")
                                            << QString::fromLatin1(kUnknown);
        QTest::addRow("named but not written") << QByteArray(R"({"changes":["Language","Delimiter","Baudrate"],)"
                                                             R"("partial":[],"not_written":[]})")
                                               << QString::fromLatin1(kUnknown);
    }

    void failedWriteJudge()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, kind);
        const QByteArray before(512, '\xFF');
        QByteArray after = before;
        after[RegisterCodecs::RegLanguage] = 2;
        after[RegisterCodecs::RegDelimiter] = 5;
        ReaderSettings intended = decoded(after);
        intended.Baudrate = 9600;
        const Finding f = judgeWrite(false, false, before, after, intended, QJsonDocument::fromJson(record).object(),
                                     {}, true);
        QCOMPARE(f ? QString::fromLatin1(f.kind) : QString(), kind);
    }

    void sequences_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        const int steps = envNumber("BRIX_PROPERTY_STEPS", 4);
        const QByteArray only = qgetenv("BRIX_PROPERTY_FAMILY");
        bool replayOk = false;
        const quint32 replay = qEnvironmentVariable("BRIX_PROPERTY_SEED").toUInt(&replayOk);
        const int cases = envNumber("BRIX_PROPERTY_CASES", sanitized() ? 2 : 4);
        for (const FamilyInfo &info : kFamilies) {
            if (!only.isEmpty() && only != info.name)
                continue;
            if (replayOk) {
                QTest::addRow("%s seed %u", info.name, replay) << int(info.family) << replay << steps;
                continue;
            }
            for (const RegressionRow &row : kRegressions)
                if (row.family == info.family)
                    QTest::addRow("%s regression %u: %s", info.name, row.seed, row.what)
                        << int(info.family) << row.seed << row.steps;
            QRandomGenerator seeds(kSuiteSeed + quint32(info.family));
            for (int i = 0; i < cases; ++i) {
                const quint32 seed = seeds.generate();
                QTest::addRow("%s seed %u", info.name, seed) << int(info.family) << seed << steps;
            }
        }
    }

    void sequences()
    {
        QFETCH(int, family);
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        const QString failure = runSequence(Family(family), seed, steps);
        if (!failure.isEmpty())
            qWarning().noquote() << failure; // whole: a test's failure message is cut short
        QVERIFY2(failure.isEmpty(), qPrintable(failure.left(failure.indexOf(QLatin1Char('\n')))));
    }
};

QTEST_GUILESS_MAIN(tst_CliProperty)
#include "tst_cli_property.moc"
