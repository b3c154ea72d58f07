// SPDX-License-Identifier: Apache-2.0
// modBrix7 against the simulated reader through a real pseudo-terminal: the
// codecs' register traffic, the bulk read and write with their step lines,
// and the reader-side procedures.
#include <QtTest>

#include <memory>

#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"
#include "transport/TransportFactory.h"

namespace {

const QString kVersion = QStringLiteral("ROM-K4410,V1.02R002");
// Handed to the simulator as its poll answer. withIdentity expects the text before the first
// comma, "Brix7", as ProductName, so the two have to change together.
const QString kPoll = QStringLiteral("Brix7,USB,Keyboard");

// A configuration in which every parameter differs from the factory value.
ReaderSettings sampleSettings()
{
    ReaderSettings s;
    // The explicit length counts the bytes 02 49 44 2C. The control byte and the comma are there
    // to show that neither upsets the codec.
    s.Prefix = QByteArray("\x02" "ID,", 4);
    // Sixteen bytes fill the whole field, registers 176 to 191, and leave no room for a
    // terminator.
    s.Postfix = QByteArray(16, 'p');
    s.OnRemove = QByteArray("gone\r\n");
    s.Baudrate = 9600;
    s.Language = 2;
    s.TagFrequency = 1;
    s.UsbInterface = 0;
    s.Delimiter = 2;
    s.KeyboardOutput = false;
    s.DisplayCardType = true;
    s.CardConvert = true;
    s.UseRightKeypad = true;
    s.CardNumericSys = 0;
    s.CardNumericSeq = 0;
    s.EMCardNumericSeq = 0;
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {2, RegisterCodecs::filterMaximum(i) - 3};
    s.IDWithoutLeadingZeros = true;
    // Indexed by type - 1. The lengths follow the card type: 8 digits for types 1 and 2, 14 for
    // types 3 and 4, and 10 for type 5. SetCardInfo refuses an ID that is too long for its type.
    const QString ids[] = {"04A3B2C1", "0A0B0C0D", "01020304050607", "A1B2C3D4E5F607", "123456789A"};
    for (int i = 0; i < 16; ++i) {
        // Cycles through types 1 to 5: entry 0 is type 1, entry 4 is type 5, entry 5 is type 1
        // again.
        const int type = i % 5 + 1;
        s.CardInfo[i] = {type, ids[type - 1], QByteArray("out,") + QByteArray::number(i) + "\t,\r"};
    }
    // Replaces the type 1 entry the loop made, so that the round trip also covers an entry with no
    // ID and no output.
    s.CardInfo[15] = {255, {}, {}};
    return s;
}

// The identity the simulator reports, as the bulk read fills it in.
ReaderSettings withIdentity(ReaderSettings s)
{
    // A record to be written carries no identity, while a successful read sets these four fields.
    // ROMSN and ROMVersion are the parts of the version text before and after its comma.
    s.Valid = true;
    s.ProductName = QStringLiteral("Brix7");
    s.ROMSN = QStringLiteral("ROM-K4410");
    s.ROMVersion = QStringLiteral("V1.02R002");
    return s;
}

// Registers with stale bytes behind terminators, odd filters, a foreign type
// byte and other bits in the tag-frequency register.
RegisterImage irregularImage()
{
    RegisterImage img;
    // 0xFF is the erased state, so a register not set below reads as on an erased reader. Convert
    // entry 3, left untouched here, comes back as a default ConvertEntry.
    img.fill(0xFF);
    // Copies without a bounds check: at plus the length has to stay within the 512 registers.
    const auto put = [&](int at, const QByteArray &b) {
        std::copy(b.cbegin(), b.cend(), img.begin() + at);
    };
    // Each convert entry has eight registers here, a type byte and seven ID bytes, and sixteen
    // more for its output from 256 on. Type 5 uses ten digits, 123456789A, so BCDE is left over
    // and has to survive as raw bytes.
    put(0, QByteArray::fromHex("05123456789ABCDE"));
    put(8, QByteArray::fromHex("F301020304050607"));
    put(16, QByteArray::fromHex("00FFFFFFFFFFFFFF"));
    // This text is 18 bytes long, two more than its field. The last two land in registers 272 and
    // 273, where the next put overwrites them, so these two lines have to stay in this order.
    put(256, "five\xFFstale-bytes!!");
    put(272, "f3 output");
    // The length is given because a QByteArray built from a plain literal would end at the NUL and
    // drop the junk behind it.
    put(288, QByteArray("nul\0junk-behind", 15));
    put(160, QByteArray("AB\0CDEFGHIJKLMNO", 16));
    put(176, "sixteen-bytes-ok");
    img[209] = 7;
    img[210] = 3;
    // The low two bits hold the tag frequency, here 2 (binary 10). The bits above them belong to
    // something else and must survive a write.
    img[218] = 0xA6;
    img[128] = 0x00;
    img[212] = 0x12;
    // Start and length pairs, one byte each: filters 0 to 4 here, filters 5 to 9 in the block at
    // 144. Several are out of range on purpose; quickAndRegisterReadsAgree lists what they have to
    // become.
    put(224, QByteArray::fromHex("1403" "0514" "0000" "FF01" "0A01"));
    put(144, QByteArray::fromHex("0000" "0B05" "FFFF" "0112" "0E01"));
    return img;
}

QList<int> range(int first, int last)
{
    // Both ends are included, so range(160, 175) gives sixteen registers. The list is empty when
    // last is below first.
    QList<int> out;
    for (int r = first; r <= last; ++r)
        out << r;
    return out;
}

// One simulated reader, an engine with its port open on it, and the module.
struct Rig {
    // Members are destroyed in reverse order. brix is given a plain pointer to the engine, so it
    // has to be declared after it, and the engine after the simulator it talks to. The line
    // callback captures this, so a Rig must not be copied or moved once started.
    SimReaderProcess sim;
    std::unique_ptr<ucCOMM> engine;
    modBrix7 brix;
    QStringList lines;
    QTemporaryDir dir;

    // Starts the simulator with the caller's arguments first, then opens the port and binds the
    // module. Without an image the simulator starts with erased registers. False means the test
    // cannot go on.
    bool start(QStringList args = {}, const RegisterImage *image = nullptr)
    {
        args << QStringLiteral("--no-pace") << QStringLiteral("--poll") << kPoll;
        if (image) {
            QFile file(dir.filePath(QStringLiteral("regs.hex")));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // Two hex digits for each register, 1024 characters in all.
            file.write(QByteArray(reinterpret_cast<const char *>(image->data()), 512).toHex());
            // Closing flushes the file, which has to be complete before the simulator is started
            // on it.
            file.close();
            args << QStringLiteral("--registers") << file.fileName();
        }
        if (!sim.start(args)) {
            qWarning() << sim.errorString();
            return false;
        }
        // This one simulator becomes the port that is opened as COM1 below, so it has to be
        // exposed before the engine opens it.
        SimReaderProcess::exposePorts({&sim});
        engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
        engine->setMSCommMode(false);
        engine->setCommPort(QStringLiteral("COM1"));
        engine->setSettings(QStringLiteral("19200,N,8,1"));
        engine->setPortOpen(true);
        brix.InitBrix7(engine.get(), [this](const QString &line) { lines << line; });
        // setPortOpen's outcome is read back through PortOpen. Clearing the write log last makes
        // writes() start empty for the test itself.
        return engine->PortOpen() && sim.clearWrites();
    }

    // Matches the text anywhere in a line, so it finds failed steps whatever their number. An
    // empty result means that no step reported a failure.
    QStringList ngLines() const { return lines.filter(QStringLiteral(" NG")); }
};

} // namespace

// Lets QCOMPARE show which field of two records differs.
char *toString(const ReaderSettings &s)
{
    // Texts are shown as hex so that NUL, CR and 0xFF bytes stay visible in a failure message.
    QStringList f;
    f << s.ProductName << s.ROMSN << s.ROMVersion << s.Prefix.toHex() << s.Postfix.toHex()
      << s.OnRemove.toHex();
    for (qint32 v : {s.Baudrate, s.Language, s.TagFrequency, s.UsbInterface, s.Delimiter,
                     s.CardNumericSys, s.CardNumericSeq, s.EMCardNumericSeq})
        f << QString::number(v);
    for (bool b : {s.Valid, s.KeyboardOutput, s.DisplayCardType, s.CardConvert, s.UseRightKeypad,
                   s.IDWithoutLeadingZeros, s.BuzzerEnabled})
        f << QString::number(b);
    for (const CardFilterPair &p : s.CardFilter)
        f << QStringLiteral("%1/%2").arg(p.Start).arg(p.Length);
    for (const ConvertEntry &e : s.CardInfo)
        f << QStringLiteral("%1:%2:%3").arg(e.CardType).arg(e.CardID, QString::fromLatin1(e.Output.toHex()));
    // Qt Test releases the returned text with delete[], so it has to come from qstrdup and not
    // from a temporary's buffer.
    return qstrdup(f.join(QLatin1Char(' ')).toUtf8().constData());
}

// Each test function builds its own Rig, and with it a fresh simulator process, so no register,
// fault or step line carries over from one test or data row to the next. Functions ending in _data
// supply the rows for the function of the same name.
class tst_ModBrix7 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void erasedReaderReadsAsFactory_data();
    void erasedReaderReadsAsFactory();
    void quickAndRegisterReadsAgree();
    void failedDumpFallsBackToRegisters();
    void versionWithoutCommaEndsRead();
    void quickWriteOfSameConfigWritesOnlyLeadingZeros();
    void writeThenReadRoundTrips_data();
    void writeThenReadRoundTrips();
    void writeStepLines();
    void stepTranscriptsStayTheSame_data();
    void stepTranscriptsStayTheSame();
    void stringWritesStopAtTerminator_data();
    void stringWritesStopAtTerminator();
    void tagFrequencyKeepsOtherBits();
    void refusedSetsWriteNothing();
    void eepromTestPasses();
    void eepromTestFindsWrongByte();
    void eepromTestCancelsAfterBlock();
    void eepromTestFailures();
    void defaults();
    void cardQuery();
};

void tst_ModBrix7::erasedReaderReadsAsFactory_data()
{
    QTest::addColumn<bool>("quick");
    QTest::newRow("register by register") << false;
    QTest::newRow("quick") << true;
}

void tst_ModBrix7::erasedReaderReadsAsFactory()
{
    QFETCH(bool, quick);
    Rig rig;
    QVERIFY(rig.start());
    ReaderSettings read;
    // Values unlike the factory ones, so that a read which skipped an erased filter or entry would
    // leave them behind and fail the comparison.
    read.CardFilter.fill({7, 0});
    read.CardInfo.fill({1, QStringLiteral("00"), "x"});
    QVERIFY(rig.brix.GetBrixInfo(read, quick));
    QCOMPARE(read, withIdentity(ReaderSettings()));
    // Quick mode lasts for one read: the flag is down again afterwards even when the read asked
    // for it.
    QVERIFY(!rig.brix.QuickRead());
    QVERIFY(rig.ngLines().isEmpty());

    // Step numbering: the dump's two lines shift every later step by half.
    const QStringList head = quick
        ? QStringList{"Step 0.50 - Quick GetBrixInfo...", "Step 1.00 - Quick GetBrixInfo OK",
                      "Step 1.00 - GetVersion...", "Step 1.50 - GetVersion OK"}
        : QStringList{"Step 0.50 - GetVersion...", "Step 1.00 - GetVersion OK",
                      "Step 1.50 - GetProductName..."};
    QCOMPARE(rig.lines.mid(0, head.size()), head);
    // The sixteen convert-table lines climb by 1/31 and stay below the result.
    const QStringList table = quick
        ? QStringList{"Step 20.00 - GetCardInfo...", "Step 20.00 - GetCardInfo...0/15",
                      "Step 20.10 - GetCardInfo...3/15", "Step 20.48 - GetCardInfo...15/15",
                      "Step 20.50 - GetCardInfo OK"}
        : QStringList{"Step 19.50 - GetCardInfo...", "Step 19.50 - GetCardInfo...0/15",
                      "Step 19.60 - GetCardInfo...3/15", "Step 19.98 - GetCardInfo...15/15",
                      "Step 20.00 - GetCardInfo OK"};
    // indexOf gives -1 when the line is missing, and the head lines rule out 0, so the check below
    // covers both.
    const qsizetype at = rig.lines.indexOf(table[0]);
    QVERIFY(at > 0);
    // Entry i stands at at + 1 + i. Entry 3 adds 3/31, about 0.10, to 19.50 and shows 19.60; entry
    // 15 adds 0.48 and shows 19.98. The OK line at at + 17 is the last one.
    QCOMPARE(rig.lines.at(at + 1), table[1]);
    QCOMPARE(rig.lines.at(at + 4), table[2]);
    QCOMPARE(rig.lines.at(at + 16), table[3]);
    QCOMPARE(rig.lines.at(at + 17), table[4]);
    QCOMPARE(rig.lines.size(), at + 18);
}

void tst_ModBrix7::quickAndRegisterReadsAgree()
{
    const RegisterImage image = irregularImage();
    Rig rig;
    QVERIFY(rig.start({}, &image));
    ReaderSettings slow;
    ReaderSettings quick;
    QVERIFY(rig.brix.GetBrixInfo(slow, false));
    QVERIFY(rig.brix.GetBrixInfo(quick, true));
    // Equality alone would also hold if both paths made the same mistake, so the values below pin
    // the result to the image.
    QCOMPARE(quick, slow);

    // The terminating NUL is kept as part of the text, while a 0xFF terminator is not: "five"
    // below comes back without it.
    QCOMPARE(quick.Prefix, QByteArray("AB\0", 3));
    QCOMPARE(quick.Postfix, QByteArray("sixteen-bytes-ok"));
    QCOMPARE(quick.Baudrate, 14400);
    QCOMPARE(quick.TagFrequency, 2);
    QVERIFY(!quick.BuzzerEnabled);
    QVERIFY(quick.DisplayCardType);
    // Raw pair 14 03: a start of 20 is out of range and becomes 1, and the length 3 stays. In the
    // next pair, 05 14, the start 5 stays and the length 20 is cut to 4. FF FF, filter 7, becomes
    // start 1 with the longest length, 18.
    QCOMPARE(quick.CardFilter[0], (CardFilterPair{1, 3}));
    QCOMPARE(quick.CardFilter[1], (CardFilterPair{5, 4}));
    QCOMPARE(quick.CardFilter[2], (CardFilterPair{1, 0}));
    QCOMPARE(quick.CardFilter[3], (CardFilterPair{1, 1}));
    QCOMPARE(quick.CardFilter[5], (CardFilterPair{1, 0}));
    QCOMPARE(quick.CardFilter[6], (CardFilterPair{1, 5}));
    QCOMPARE(quick.CardFilter[7], (CardFilterPair{1, 18}));
    // Bytes the type and ID do not tell are kept, to be written back as read.
    QCOMPARE(quick.CardInfo[0], (ConvertEntry{5, "123456789A", "five", QByteArray::fromHex("05123456789ABCDE")}));
    // The foreign type bytes F3 and 00 both read as type 240 with no ID. Only the raw bytes still
    // tell them apart.
    QCOMPARE(quick.CardInfo[1], (ConvertEntry{240, "", "f3 output", QByteArray::fromHex("F301020304050607")}));
    QCOMPARE(quick.CardInfo[2], (ConvertEntry{240, "", QByteArray("nul\0", 4), QByteArray::fromHex("00FFFFFFFFFFFFFF")}));
    QCOMPARE(quick.CardInfo[3], (ConvertEntry{}));
}

void tst_ModBrix7::failedDumpFallsBackToRegisters()
{
    const RegisterImage image = irregularImage();
    Rig rig;
    // The dump breaks off, which must not fail the read: the same call goes on register by
    // register and reports a single NG line, at the step where the dump's OK would have stood.
    QVERIFY(rig.start({QStringLiteral("--fault"), QStringLiteral("stop-dump=100")}, &image));
    ReaderSettings quick;
    QVERIFY(rig.brix.GetBrixInfo(quick, true));
    QVERIFY(!rig.brix.ImageValid());
    QCOMPARE(rig.ngLines(), QStringList{"Step 1.00 - Quick GetBrixInfo NG"});

    // The fault is lifted so that the reference read runs on an undisturbed reader.
    QVERIFY(rig.sim.setFault(QStringLiteral("stop-dump=100"), false));
    ReaderSettings slow;
    QVERIFY(rig.brix.GetBrixInfo(slow, false));
    QCOMPARE(quick, slow);
}

void tst_ModBrix7::versionWithoutCommaEndsRead()
{
    Rig rig;
    QVERIFY(rig.start({QStringLiteral("--version"), QStringLiteral("ROM-K4410")}));
    ReaderSettings read;
    // Set beforehand to show that a failed read clears it.
    read.Valid = true;
    QVERIFY(!rig.brix.GetBrixInfo(read, false));
    QVERIFY(!read.Valid);
    // The text before the missing comma is not taken over as a serial number: without a comma
    // neither half is filled in.
    QVERIFY(read.ROMSN.isEmpty());
    QCOMPARE(rig.lines, (QStringList{"Step 0.50 - GetVersion...", "Step 1.00 - GetVersion NG"}));
    QVERIFY(!rig.brix.QuickRead());
}

void tst_ModBrix7::quickWriteOfSameConfigWritesOnlyLeadingZeros()
{
    const RegisterImage image = irregularImage();
    Rig rig;
    QVERIFY(rig.start({}, &image));
    // Read from the reader itself, so the entries carry their raw bytes. Without those, the odd
    // convert entries would not compare equal and would be rewritten.
    ReaderSettings held;
    QVERIFY(rig.brix.GetBrixInfo(held, true));
    // Drops the lines and writes of the preparation, so that the checks see the quick write alone.
    rig.lines.clear();
    QVERIFY(rig.sim.clearWrites());

    QVERIFY(rig.brix.SetBrixInfo(held, true));
    QCOMPARE(rig.sim.writes(), QList<int>{217});
    QVERIFY(rig.ngLines().isEmpty());
    QVERIFY(!rig.lines.filter("GetVersion").size()); // the comparison read is silent
    // The numbering does not depend on what was skipped: the last line is the same as in a full
    // write.
    QCOMPARE(rig.lines.last(), QStringLiteral("Step 18.00 - SetCardInfo OK"));
    // The comparison read mutes the step lines; the mute has to be off again or later operations
    // would report nothing.
    QVERIFY(!rig.brix.Silent());
}

void tst_ModBrix7::writeThenReadRoundTrips_data()
{
    QTest::addColumn<bool>("quick");
    QTest::newRow("full write") << false;
    QTest::newRow("quick write") << true;
}

void tst_ModBrix7::writeThenReadRoundTrips()
{
    QFETCH(bool, quick);
    const RegisterImage image = irregularImage();
    Rig rig;
    QVERIFY(rig.start({}, &image));
    ReaderSettings wanted = sampleSettings();
    QVERIFY(rig.brix.SetBrixInfo(wanted, quick));
    QVERIFY(rig.ngLines().isEmpty());

    ReaderSettings read;
    // Reads register by register, so that the check on a quick write does not lean on the bulk
    // dump as well.
    QVERIFY(rig.brix.GetBrixInfo(read, false));
    // Compared with a newly built record and not with wanted, so a change the write made to its
    // argument could not hide a difference.
    QCOMPARE(read, withIdentity(sampleSettings()));
    // The tag-frequency register keeps its upper bits.
    QCOMPARE(rig.sim.registerValue(218), 0xA5);
}

void tst_ModBrix7::writeStepLines()
{
    Rig rig;
    QVERIFY(rig.start());
    ReaderSettings wanted = sampleSettings();
    QVERIFY(rig.brix.SetBrixInfo(wanted, false));
    QCOMPARE(rig.lines.first(), QStringLiteral("Step 0.50 - SetPrefix..."));
    // The later checks count from this line: the filter step takes em + 2 and em + 3, the convert
    // table opens at em + 4, and entry 0 follows.
    const qsizetype em = rig.lines.indexOf("Step 15.50 - SetEMCardNumericSeq...");
    QVERIFY(em > 0);
    QCOMPARE(rig.lines.at(em + 1), QStringLiteral("Step 16.00 - SetEMCardNumericSeq OK"));
    QCOMPARE(rig.lines.at(em + 2), QStringLiteral("Step 16.50 - SetCardFilter..."));
    QCOMPARE(rig.lines.at(em + 5), QStringLiteral("Step 17.50 - SetCardInfo...0/15"));
    QCOMPARE(rig.lines.last(), QStringLiteral("Step 18.00 - SetCardInfo OK"));

    // A refused entry ends the write at its step.
    rig.lines.clear();
    // Entry 2 is of type 3, which takes 14 digits; these are 16. Entries 0 and 1 go through first,
    // so the last progress line is 2/15, at 17.50 + 2/31 = 17.56.
    wanted.CardInfo[2].CardID = QStringLiteral("0102030405060708");
    QVERIFY(!rig.brix.SetBrixInfo(wanted, false));
    QCOMPARE(rig.lines.last(), QStringLiteral("Step 18.00 - SetCardInfo NG"));
    QCOMPARE(rig.lines.at(rig.lines.size() - 2), QStringLiteral("Step 17.56 - SetCardInfo...2/15"));
}

void tst_ModBrix7::stepTranscriptsStayTheSame_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<QString>("golden");
    // The last column names the transcript in the golden folder; each combination of write and
    // quick has its own.
    QTest::newRow("read") << false << false << "read.txt";
    QTest::newRow("quick read") << false << true << "read-quick.txt";
    QTest::newRow("write") << true << false << "write.txt";
    QTest::newRow("quick write") << true << true << "write-quick.txt";
}

// Every step line of a whole read or write, and the registers the reader
// received, against a recorded transcript: the order of the steps, their
// half-step numbers and the one write that is never compared
// (SetIDWithoutLeadingZeros, register 217) are fixed behaviour, however the
// steps are put together. BRIX_RECORD_GOLDEN=folder writes new transcripts.
void tst_ModBrix7::stepTranscriptsStayTheSame()
{
    QFETCH(bool, write);
    QFETCH(bool, quick);
    QFETCH(QString, golden);
    const RegisterImage image = irregularImage();
    Rig rig;
    QVERIFY(rig.start({}, &image));
    ReaderSettings settings = sampleSettings();
    if (write && quick) {
        // What the reader holds but for two values: the quick write skips
        // the rest, and still writes the leading-zeros switch.
        QVERIFY(rig.brix.GetBrixInfo(settings, true));
        // The image gives 14400 baud and {1, 1} for filter 3, so both values really differ from
        // what the reader holds.
        settings.Baudrate = 9600;
        settings.CardFilter[3] = {2, 5};
        rig.lines.clear();
        QVERIFY(rig.sim.clearWrites());
    }
    QVERIFY(write ? rig.brix.SetBrixInfo(settings, quick) : rig.brix.GetBrixInfo(settings, quick));
    QStringList transcript = rig.lines;
    QStringList written;
    for (const int r : rig.sim.writes())
        written << QString::number(r);
    // With no writes the line ends in a space, and the recorded file has to keep that space to
    // match.
    transcript << QStringLiteral("Registers written: ") + written.join(QLatin1Char(' '));

    // Recording does not skip the comparison: the run still checks against the transcript found
    // under golden. The target folder has to exist, since opening a file does not create it.
    const QString record = qEnvironmentVariable("BRIX_RECORD_GOLDEN");
    if (!record.isEmpty()) {
        QFile out(QDir(record).filePath(golden));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Text));
        out.write(transcript.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QFile in(QFINDTESTDATA(QStringLiteral("golden/") + golden));
    QVERIFY2(in.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(golden));
    // Skipping empty parts drops the one that the file's final newline would add.
    const QStringList expected = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines are compared before the counts, so that a failure names the first line that differs
    // and not just a different length.
    for (qsizetype i = 0; i < qMin(expected.size(), transcript.size()); ++i)
        QCOMPARE(transcript.at(i), expected.at(i));
    QCOMPARE(transcript.size(), expected.size());
}

void tst_ModBrix7::stringWritesStopAtTerminator_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QByteArray>("readBack");
    // An empty text still writes one register, the terminator. Fifteen bytes plus terminator take
    // all sixteen registers, sixteen bytes take them with no terminator, and the seventeenth byte
    // is dropped. A NUL inside ends the write right after it, so "CD" never reaches the reader.
    QTest::newRow("empty") << QByteArray() << QList<int>{160} << QByteArray();
    QTest::newRow("15 bytes") << QByteArray(15, 'a') << range(160, 175) << QByteArray(15, 'a');
    QTest::newRow("16 bytes") << QByteArray(16, 'b') << range(160, 175) << QByteArray(16, 'b');
    QTest::newRow("17 bytes") << QByteArray(17, 'c') << range(160, 175) << QByteArray(16, 'c');
    QTest::newRow("NUL inside") << QByteArray("AB\0CD", 5) << range(160, 162) << QByteArray("AB\0", 3);
}

void tst_ModBrix7::stringWritesStopAtTerminator()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, written);
    QFETCH(QByteArray, readBack);
    // The field held a longer text before.
    RegisterImage image;
    // Registers the write leaves alone still hold X, so a missing terminator would show up as
    // extra X bytes in the read back.
    image.fill('X');
    Rig rig;
    QVERIFY(rig.start({}, &image));
    QVERIFY(rig.brix.SetPrefix(text));
    QCOMPARE(rig.sim.writes(), written);
    QByteArray back;
    QVERIFY(rig.brix.GetPrefix(back));
    QCOMPARE(back, readBack);
}

void tst_ModBrix7::tagFrequencyKeepsOtherBits()
{
    Rig rig;
    QVERIFY(rig.start());
    // 0xA7 is 1010 0111. Setting frequency 2 replaces only the low two bits, 11 by 10, which gives
    // 1010 0110, or 0xA6.
    QVERIFY(rig.sim.setRegister(218, 0xA7));
    QVERIFY(rig.brix.SetTagFrequency(2));
    QCOMPARE(rig.sim.registerValue(218), 0xA6);
    qint32 value = 0;
    QVERIFY(rig.brix.GetTagFrequency(value));
    QCOMPARE(value, 2);
}

void tst_ModBrix7::refusedSetsWriteNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    // Each call breaks one limit: 256 does not fit a register, -1 is negative, frequency 4 needs a
    // third bit, and 15 digits are one too many for type 4. Entry 16 and filter 10 lie just past
    // the last index.
    QVERIFY(!rig.brix.SetLanguage(256));
    QVERIFY(!rig.brix.SetDelimiter(-1));
    QVERIFY(!rig.brix.SetTagFrequency(4));
    QVERIFY(!rig.brix.SetCardInfo(0, {4, QStringLiteral("010203040506070"), "x"}));
    QVERIFY(!rig.brix.SetCardInfo(16, {1, QStringLiteral("01020304"), "x"}));
    CardFilterPair pair{1, 1};
    QVERIFY(!rig.brix.SetCardFilter(10, pair));
    // Refusal has to come before the first register is written; a partly written entry would show
    // here.
    QCOMPARE(rig.sim.writes(), QList<int>{});

    // A failed get leaves its field as it was.
    QVERIFY(rig.sim.setFault(QStringLiteral("n05")));
    // Filled with recognisable values, since a failed read must not leave half of a new entry in
    // the caller's record.
    ConvertEntry entry{1, QStringLiteral("01020304"), "keep"};
    QVERIFY(!rig.brix.GetCardInfo(0, entry));
    QCOMPARE(entry, (ConvertEntry{1, QStringLiteral("01020304"), "keep"}));
    pair = {3, 3};
    QVERIFY(!rig.brix.GetCardFilter(0, pair));
    QCOMPARE(pair, (CardFilterPair{3, 3}));
}

void tst_ModBrix7::eepromTestPasses()
{
    const RegisterImage image = irregularImage();
    Rig rig;
    QVERIFY(rig.start({}, &image));
    int blocks = 0;
    // The callback runs once for each block, and returning true cancels the test. 512 registers in
    // blocks of 16 make 32 blocks, and two passes, 0xA5 and then 0xFF, make 64.
    QCOMPARE(rig.brix.EepromTest([&] { ++blocks; return false; }), modBrix7::EepromResult::Passed);
    QCOMPARE(blocks, 64);
    QCOMPARE(rig.lines.first(), QStringLiteral("Begin Test EEPROM..."));
    QCOMPARE(rig.lines.filter(QRegularExpression("^Write 0x(A5|FF) to EEPROM \\d+~\\d+ byte OK$")).size(), 64);
    QVERIFY(rig.lines.contains("Write 0xA5 to EEPROM 32~47 byte OK"));
    QVERIFY(rig.lines.contains("Write 0xFF to EEPROM 496~511 byte OK"));
    QCOMPARE(rig.lines.count("Read EEPROM OK"), 2);
    QCOMPARE(rig.lines.count("Check EEPROM OK"), 2);
    QCOMPARE(rig.lines.last(), QStringLiteral("Test EEPROM OK"));
    // One opening line, 64 block lines, a read line and a check line for each of the two passes,
    // and the result.
    QCOMPARE(rig.lines.size(), 1 + 64 + 4 + 1);
    // The test is destructive: the image loaded at the start is gone and the reader is left
    // erased.
    QCOMPARE(rig.sim.registers(), QByteArray(512, '\xFF'));
}

void tst_ModBrix7::eepromTestFindsWrongByte()
{
    Rig rig;
    QVERIFY(rig.start());
    int blocks = 0;
    // After the last 0xA5 block one cell loses its value, as a worn cell does.
    const auto stop = [&] {
        // The 32nd call comes after the last 0xA5 block and before the read back, the one moment
        // when a changed cell is neither overwritten by that pass nor missed by its check.
        if (++blocks == 32)
            rig.sim.setRegister(300, 0xA4);
        return false;
    };
    QCOMPARE(rig.brix.EepromTest(stop), modBrix7::EepromResult::Failed);
    QCOMPARE(rig.lines.mid(rig.lines.size() - 3),
             (QStringList{"Read EEPROM OK", "Check EEPROM NG", "Test EEPROM NG"}));
    // A failed check ends the test, so the 0xFF pass never begins and the registers keep the first
    // pattern.
    QVERIFY(rig.lines.filter("Write 0xFF").isEmpty());
}

void tst_ModBrix7::eepromTestCancelsAfterBlock()
{
    Rig rig;
    QVERIFY(rig.start());
    QCOMPARE(rig.brix.EepromTest([] { return true; }), modBrix7::EepromResult::Cancelled);
    // "Cancel" takes the place of the block's OK line, although the block was written. The closing
    // line says NG, so only the returned value tells a cancel from a failure.
    QCOMPARE(rig.lines, (QStringList{"Begin Test EEPROM...", "Cancel", "Test EEPROM NG"}));
    QCOMPARE(rig.sim.writes(), range(0, 15));
    QCOMPARE(rig.sim.registerValue(15), 0xA5);
}

void tst_ModBrix7::eepromTestFailures()
{
    Rig rig;
    QVERIFY(rig.start({QStringLiteral("--fault"), QStringLiteral("n05")}));
    QCOMPARE(rig.brix.EepromTest(), modBrix7::EepromResult::Failed);
    // The first failing block ends the test; no other block is tried.
    QCOMPARE(rig.lines,
             (QStringList{"Begin Test EEPROM...", "Write 0xA5 to EEPROM 0~15 byte NG", "Test EEPROM NG"}));

    // No port: no line at all.
    rig.lines.clear();
    rig.engine->setPortOpen(false);
    QCOMPARE(rig.brix.EepromTest(), modBrix7::EepromResult::Failed);
    QVERIFY(rig.lines.isEmpty());
    // InitBrix7 was never called, so there is no engine behind this one. It has to report failure
    // and not reach for one.
    modBrix7 unbound;
    QCOMPARE(unbound.EepromTest(), modBrix7::EepromResult::Failed);
}

void tst_ModBrix7::defaults()
{
    Rig rig;
    QVERIFY(rig.start());
    ReaderSettings record = sampleSettings();
    // A loader that returns false stops everything before the first write.
    QVERIFY(!rig.brix.WriteDefaults(record, [](ReaderSettings &) { return false; }, true));
    QCOMPARE(rig.lines, QStringList{"Open Brix7 Default Info From File NG!"});
    QCOMPARE(rig.sim.writes(), QList<int>{});

    rig.lines.clear();
    bool shown = false;
    // Changes the language alone, so register 209 at the end shows that the other fields of the
    // record are written too: 9600 baud is stored as 6.
    const auto load = [](ReaderSettings &s) { s.Language = 4; return true; };
    QVERIFY(rig.brix.WriteDefaults(record, load, true, [&](const ReaderSettings &s) {
        // The display callback has to see the loaded values while the reader is still untouched,
        // hence the look at the write log from inside it.
        shown = s.Language == 4 && rig.sim.writes().isEmpty();
    }));
    QVERIFY(shown);
    QCOMPARE(rig.lines.first(), QStringLiteral("Open Default Info From File OK!"));
    QCOMPARE(rig.lines.last(), QStringLiteral("Write Default Info OK"));
    QCOMPARE(rig.sim.registerValue(210), 4);
    QCOMPARE(rig.sim.registerValue(209), 6);
}

void tst_ModBrix7::cardQuery()
{
    Rig rig;
    QVERIFY(rig.start());
    using Status = modBrix7::CardReading::Status;

    // An empty reader is a valid answer, so ok() holds. The argument decides whether it is
    // reported: false adds no line, true adds "Empty".
    modBrix7::CardReading r = rig.brix.ReadCard(false);
    QCOMPARE(r.status, Status::NoCard);
    QVERIFY(r.ok());
    QVERIFY(rig.lines.isEmpty());
    r = rig.brix.ReadCard(true);
    QCOMPARE(r.status, Status::NoCard);
    QCOMPARE(rig.lines, QStringList{"Empty"});

    QVERIFY(rig.sim.presentCard(1, QStringLiteral("12345678")));
    r = rig.brix.ReadCard(true);
    QCOMPARE(r.status, Status::Card);
    QCOMPARE(r.CardType, 1);
    QCOMPARE(r.CardID, QStringLiteral("12345678"));

    rig.lines.clear();
    // No card type has this code. The code is still handed back in CardType, and the error line
    // appears even though the argument is false.
    QVERIFY(rig.sim.presentCard(0x0C, QStringLiteral("AB")));
    r = rig.brix.ReadCard(false);
    QCOMPARE(r.status, Status::UnknownType);
    QCOMPARE(r.CardType, 0x0C);
    QCOMPARE(rig.lines, QStringList{"Error Type"});

    // With no answer at all ok() turns false, which keeps a dead reader apart from one that has no
    // card.
    QVERIFY(rig.sim.setFault(QStringLiteral("silent")));
    QVERIFY(!rig.brix.ReadCard(true).ok());
}

// Gives the tests an event loop without needing a display. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ModBrix7)
#include "tst_modbrix7.moc"
