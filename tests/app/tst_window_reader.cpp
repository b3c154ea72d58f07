// SPDX-License-Identifier: Apache-2.0
// The window against the simulated reader on a pseudo-terminal: AutoScan and
// the device information, the firmware gates, Read, Write, Default, the
// EEPROM test, card reads, closing during an operation, unplugging.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "SimReaderProcess.h"
#include "app/ReaderBackup.h"
#include "settingsfile/modInfoFile.h"
#include "WindowRig.h"
#include "controls/TextBoxEx.h"

namespace {
// Register numbers are byte offsets into the reader's 512-byte image. The codes met in these tests
// are 0 Japan, 1 France, 2 Germany and 255 USA; 7 has no item in the list.
constexpr int kLanguageRegister = 210;
// Holds 0 to 3 in its low two bits, so the tests mask the register with 3 before comparing it.
constexpr int kTagFrequencyRegister = 218;
// A quick write includes this register even when the setting was not touched, so exact lists of
// expected writes must end with it.
constexpr int kLeadingZerosRegister = 217;
constexpr int kWait = 20000; // wide: sanitizer builds and small CI machines

// The lamp's state is read from the Window role of its palette: gray (128,128,128) while the
// EEPROM test runs, green after a pass, red after a failure or a cancel.
QColor ShapeColor(const WindowRig &rig)
{
    return rig.child<QWidget>("Shape1")->palette().color(QPalette::Window);
}

// Counts lines, not matches: a line that matches twice adds one. The pattern may match anywhere in
// a line, so callers anchor it with ^ and $ themselves.
int CountMatching(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression re(pattern);
    int n = 0;
    for (const QString &line : lines)
        n += re.match(line).hasMatch() ? 1 : 0;
    return n;
}

// A click on the box itself: its row is wider than the box and its caption.
void ClickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Whether the lines hold `expected` in this order (others may come between).
bool InOrder(const QStringList &lines, const QStringList &expected)
{
    // Each search starts after the previous hit, so a line expected twice must occur twice. With
    // lines A, B, A the list A, A is found at 0 and 2; the list B, B fails, as the second search
    // starts at 2. Lines must be equal as a whole, not merely contain the text.
    qsizetype from = 0;
    for (const QString &line : expected) {
        from = lines.indexOf(line, from);
        if (from < 0)
            return false;
        ++from;
    }
    return true;
}
} // namespace

// Runs the real window against a simulated reader process and checks both ends: the widgets and
// log lines on one side, the registers and the list of writes on the other. One simulator serves
// nearly all tests, so init() exposes its port and cleanup() puts its image, faults, card and
// firmware back. A test usually prepares the reader, connects a new window, clears the write list,
// clicks and compares. The two unplug tests kill the reader and therefore start one of their own.
class tst_WindowReader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Shared by the tests and started once in initTestCase(), so a change made by one test lasts
    // until cleanup() undoes it.
    SimReaderProcess m_sim;
    // Declared after m_sim and m_dir, so it is destroyed before them: the window goes while its
    // reader and its folder still exist.
    std::unique_ptr<WindowRig> m_rig;

    // Replaces the window of an earlier call, so a reference returned before is dangling after the
    // next call, and after cleanup().
    WindowRig &window(const QStringList &arguments = {})
    {
        m_rig = std::make_unique<WindowRig>(arguments);
        return *m_rig;
    }
    // A window connected to the reader by its own AutoScan.
    WindowRig &connected(const QStringList &arguments = {})
    {
        // The scan already reads the reader's settings into the pages. Whatever register, firmware
        // or image a test wants to see there has to be set before this call.
        WindowRig &rig = window(arguments);
        rig.autoScan();
        return rig;
    }
    // Opens a settings file of body by the window's own "Open".
    void openFile(WindowRig &rig, const QString &name, const QByteArray &body)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
        // Closed before the click so that the body is flushed to disk when the window reads the
        // file.
        file.close();
        // The script answers the window's request for a file name, so the path must be in place
        // before the click.
        rig.script->szOpenPath = file.fileName();
        rig.click("cmdOpen");
    }
    // Register mode: only the factory test mode shows the box.
    void setQuickMode(WindowRig &rig, bool bQuick)
    {
        QCheckBox *box = rig.child<QCheckBox>("chkQuickMode");
        // A click toggles, so it is made only when the state differs; otherwise it would select
        // the opposite mode.
        if (box->isChecked() != bQuick)
            ClickBox(box);
        // A hidden or disabled box would swallow the click and leave the old mode, and later
        // checks on the writes would then fail for an unrelated reason. Callers start the window
        // with LABCHECK for that reason.
        QCOMPARE(box->isChecked(), bQuick);
    }

private slots:
    void initTestCase()
    {
        // The name and the configuration folder are set before the first window exists, because Qt
        // derives the places for settings from them. Files stored there land in m_dir and
        // disappear with it instead of touching the user's own.
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        // No HID device: only the simulated serial reader answers.
        qputenv("PLEXIO_SIM", QFile::encodeName(m_dir.filePath("none.sock")));
        // Without pacing the answers come without the delays of a serial line, which keeps the
        // suite short. A test that needs a slow read starts a paced reader itself.
        QVERIFY2(m_sim.start({"--no-pace"}), qPrintable(m_sim.errorString()));
    }

    // Runs before each test and data row. It is needed because the unplug tests expose another
    // reader, which is dead by the time the next test starts.
    void init() { SimReaderProcess::exposePorts({&m_sim}); }

    void cleanup()
    {
        // The window goes first, so that it does not see the reader change under it while the
        // state below is put back.
        m_rig.reset();
        // 1024 hex digits are 512 bytes, so this fills the whole image with 0xFF.
        QVERIFY(m_sim.commandOk("load " + QString(1024, QLatin1Char('F'))));
        // Lists the faults set by the tests here; a test that uses a new one has to add it, or the
        // fault leaks into the tests after it.
        for (const char *fault : {"silent", "dump-differ=5"})
            QVERIFY(m_sim.setFault(QString::fromLatin1(fault), false));
        QVERIFY(m_sim.removeCard());
        // autoScanFindsReader() expects exactly this serial number and version and does not set
        // them itself.
        QVERIFY(m_sim.commandOk("version ROM-K4410,V1.02R002"));
        QVERIFY(m_sim.clearWrites());
    }

    // Language is set to 0 before connecting. An erased register holds 255, which is USA, so
    // "Japan" in the box shows that the scan read the registers and not just the firmware version.
    void autoScanFindsReader()
    {
        QVERIFY(m_sim.setRegister(kLanguageRegister, 0));
        WindowRig &rig = connected();
        QCOMPARE(rig.child<QLabel>("labProduct")->text(), QStringLiteral("Brix7"));
        QCOMPARE(rig.child<QLabel>("labROMSN")->text(), QStringLiteral("ROM-K4410"));
        QCOMPARE(rig.child<QLabel>("labROMVersion")->text(), QStringLiteral("V1.02R002"));
        QVERIFY2(rig.child<QLabel>("labPort")->text().startsWith(QStringLiteral("COM1 with 19200")),
                 qPrintable(rig.child<QLabel>("labPort")->text()));
        QVERIFY2(InOrder(rig.messages(), {"Begin Get Device Information...", "Get Device Information OK"}),
                 qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("Japan"));
        for (const char *name : {"cmdAutoScan", "cmdShowBrix7", "cmdApply", "cmdInitialize",
                                 "cmdReadCardInfo", "cmdOpen", "cmdSave", "cmdExit"})
            QVERIFY2(rig.child<QWidget>(name)->isEnabled(), name);
        QVERIFY(rig.script->warnings.isEmpty());
    }

    // Uses window() rather than connected(), since the scan is meant to fail here. Buttons that
    // need a reader must be off afterwards, while scanning again, leaving and working with files
    // stay possible.
    void missingDevice()
    {
        QVERIFY(m_sim.setFault("silent"));
        WindowRig &rig = window();
        rig.click("cmdAutoScan");
        // The box may go on to list ports of this machine that would not
        // open (another program may hold one); its first line is the verdict.
        QCOMPARE(rig.script->warnings.size(), 1);
        QVERIFY2(rig.script->warnings.first().startsWith(QLatin1String("Brix Dual Setup: Missing Device")),
                 qPrintable(rig.script->warnings.first()));
        // The silent reader sits on a pseudo-terminal under /dev/pts/. Its port opens and merely
        // does not answer, so it must not be listed among the ports that would not open.
        QVERIFY(!rig.script->warnings.first().contains(QLatin1String("/dev/pts/")));
        for (const char *name : {"cmdShowBrix7", "cmdApply", "cmdInitialize", "cmdReadCardInfo"})
            QVERIFY2(!rig.child<QWidget>(name)->isEnabled(), name);
        for (const char *name : {"cmdAutoScan", "cmdExit", "cmdOpen", "cmdSave"})
            QVERIFY2(rig.child<QWidget>(name)->isEnabled(), name);
    }

    // The rows lie around the versions where a feature appears. Leading zeros come with V1.01R004
    // and tag frequency with V1.02R002. "None" is there at V1.01R005 for K3562, but for other
    // readers it is absent at R005 and present at R007. K4410 and K4437 have tag frequency, USB
    // and buzzer even at V1.00R001.
    void firmwareGates_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("leadingZeros");
        QTest::addColumn<bool>("tagFrequency");
        QTest::addColumn<bool>("usbAndBuzzer");
        QTest::addColumn<bool>("none");
        QTest::newRow("V1.01R003") << "ROM-K1234,V1.01R003" << false << false << false << false;
        QTest::newRow("V1.01R004") << "ROM-K1234,V1.01R004" << true << false << false << false;
        QTest::newRow("K3562 V1.01R005") << "ROM-K3562,V1.01R005" << true << false << false << true;
        QTest::newRow("other V1.01R005") << "ROM-K1234,V1.01R005" << true << false << false << false;
        QTest::newRow("other V1.01R007") << "ROM-K1234,V1.01R007" << true << false << false << true;
        QTest::newRow("V1.02R001") << "ROM-K1234,V1.02R001" << true << false << false << true;
        QTest::newRow("V1.02R002") << "ROM-K1234,V1.02R002" << true << true << false << true;
        QTest::newRow("K4410 old") << "ROM-K4410,V1.00R001" << false << true << true << false;
        QTest::newRow("K4437 old") << "ROM-K4437,V1.00R001" << false << true << true << false;
    }
    void firmwareGates()
    {
        QFETCH(QString, version);
        QFETCH(bool, leadingZeros);
        QFETCH(bool, tagFrequency);
        QFETCH(bool, usbAndBuzzer);
        QFETCH(bool, none);
        // Serial number and version are joined by a comma. The version has to be set before
        // connecting because the scan decides which controls are enabled.
        QVERIFY(m_sim.commandOk("version " + version));
        WindowRig &rig = connected();
        QCOMPARE(rig.child<QWidget>("chkWithoutLeadingZeros")->isEnabled(), leadingZeros);
        QCOMPARE(rig.child<QWidget>("cboTagFrequency")->isEnabled(), tagFrequency);
        QCOMPARE(rig.child<QWidget>("cboUsbInterface")->isEnabled(), usbAndBuzzer);
        // isHidden() tells whether the box itself was hidden. isVisible() would also be false when
        // only a parent is not shown, such as a tab page that is not selected.
        QCOMPARE(!rig.child<QWidget>("chkBuzzerEnabled")->isHidden(), usbAndBuzzer);
        QCOMPARE(rig.combo("cboDelimiter")->findText("None") >= 0, none);
    }

    // "None" comes once however often a newer reader is found, and goes with
    // an older one.
    void delimiterNoneFollowsTheReader()
    {
        QVERIFY(m_sim.commandOk("version ROM-K1234,V1.01R007"));
        WindowRig &rig = connected();
        rig.click("cmdAutoScan");
        // Two scans of the newer reader still give four items plus one "None". That item is at
        // index 4 but carries the code 3, so index and code must not be mixed up.
        QCOMPARE(rig.combo("cboDelimiter")->count(), 5);
        QCOMPARE(rig.combo("cboDelimiter")->itemData(4).toInt(), 3);
        QVERIFY(m_sim.commandOk("version ROM-K1234,V1.01R003"));
        rig.click("cmdAutoScan");
        QCOMPARE(rig.combo("cboDelimiter")->count(), 4);
    }

    // Both rows run the same steps; they differ in which registers the Apply is expected to write.
    void readAndWrite_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::newRow("quick") << true;
        QTest::newRow("register by register") << false;
    }
    void readAndWrite()
    {
        QFETCH(bool, quick);
        WindowRig &rig = connected({"LABCHECK"});
        setQuickMode(rig, quick);
        // Changed behind the window's back after connecting, so "Germany" can only appear through
        // the Read clicked next.
        QVERIFY(m_sim.setRegister(kLanguageRegister, 2));
        rig.click("cmdShowBrix7");
        QVERIFY2(InOrder(rig.messages(), {"Begin Get Device Information...", "Get Device Information OK"}),
                 qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("Germany"));

        // Empties the list so that it holds only what the Apply below writes.
        QVERIFY(m_sim.clearWrites());
        QComboBox *language = rig.combo("cboLanguage");
        language->setFocus();
        QTest::keyClick(language, Qt::Key_Up); // Germany -> France
        QCOMPARE(language->currentText(), QStringLiteral("France"));
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        QCOMPARE(m_sim.registerValue(kLanguageRegister), 1);
        const QList<int> writes = m_sim.writes();
        // The quick write sends the one changed register and the leading zeros register, in that
        // order. The other mode sends unchanged values too, so only the presence of Language and
        // more than one write are required.
        if (quick)
            QCOMPARE(writes, (QList<int>{kLanguageRegister, kLeadingZerosRegister})); // the latter always
        else
            QVERIFY(writes.contains(kLanguageRegister) && writes.size() > 1);
    
        // What the reader held before is kept, and the log names the file.
        const QString prefix = QStringLiteral("Backup of the reader's configuration: ");
        // filter() keeps the log lines containing the prefix, and cutting the prefix off leaves
        // the path. Exactly one line means one backup for one Apply.
        const QStringList lines = rig.messages().filter(prefix);
        QCOMPARE(lines.size(), 1);
        const QString path = lines.first().mid(prefix.size());
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("Brix7-")), qPrintable(path));
        ReaderSettings kept;
        QVERIFY2(modInfoFile::OpenInfoFile(path, kept), qPrintable(path));
        // The backup holds 2 (Germany), the value from before the write, although the register is
        // 1 by now.
        QCOMPARE(kept.Language, 2);
    }

    // Each backup has a name of its own; only the last twenty stay.
    void backupsKeepTheLastTwenty()
    {
        // Backups left by earlier tests would count towards the limit, so the folder starts out
        // empty.
        QDir(ReaderBackup::Folder()).removeRecursively();
        ReaderSettings held;
        held.ProductName = QStringLiteral("Brix7");
        // The slash and the space are there on purpose: a slash in a file name would be taken as a
        // folder separator. Both must come out as underscores.
        held.ROMSN = QStringLiteral("SN/1 2");
        const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5));
        QString first;
        // The times are one millisecond apart, so the names differ only in their last three
        // digits. Two saves more than the limit means that two files have to be dropped.
        for (int i = 0; i < ReaderBackup::kKept + 2; ++i) {
            const QString path = ReaderBackup::Save(held, start.addMSecs(i));
            QVERIFY(!path.isEmpty());
            if (i == 0)
                first = path;
        }
        // Only the name built for the first save is compared; the file need not exist any more
        // after the later saves.
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Brix7-SN_1_2-20260102-030405-000.txt"));
        QCOMPARE(QDir(ReaderBackup::Folder()).entryList(QDir::Files).size(), ReaderBackup::kKept);
    }

    // A code no item offers survives a read and a whole write unchanged.
    void unknownValueKeptThroughWrite()
    {
        QVERIFY(m_sim.setRegister(kLanguageRegister, 7));
        WindowRig &rig = connected({"LABCHECK"});
        // Register mode writes unchanged values as well. A quick write would skip Language, and
        // the 7 would survive without having been through the window.
        setQuickMode(rig, false);
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("(unknown 7)"));
        QVERIFY(rig.logged("Language not found!"));
        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        // Together with the next check this proves that 7 was really written back, not merely left
        // alone.
        QVERIFY(m_sim.writes().contains(kLanguageRegister));
        QCOMPARE(m_sim.registerValue(kLanguageRegister), 7);
    }

    // A table with a gap and an entry of a type byte the window cannot show
    // survives a Read and a Write of every value, register for register.
    void convertTableKeptThroughWrite()
    {
        // Bytes 0 to 7 stay 0xFF and form the gap. The two 8-byte entries go to 8 and 16, and
        // their texts to 256+16 and 256+32, so entry n lies at 8n and its text at 256+16n. Every
        // replacement is as long as the range it replaces, which keeps the image at 512 bytes.
        QByteArray image(512, '\xFF');
        image.replace(8, 16, QByteArray::fromHex("0104A3B2C1000000" "0711223344556677"));
        image.replace(256 + 16, 5, QByteArray("OPEN\xFF"));
        image.replace(256 + 32, 6, QByteArray("seven\xFF"));
        QVERIFY(m_sim.commandOk("load " + QString::fromLatin1(image.toHex().toUpper())));
        WindowRig &rig = connected({"LABCHECK"});
        setQuickMode(rig, false);
        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        // Register 16 is the first byte of the second entry, the one the window cannot show.
        // Without this check an Apply that skipped the table would pass as well.
        QVERIFY(m_sim.writes().contains(16)); // every entry was written
        const QByteArray held = m_sim.registers();
        // Bytes 128 to 255 are left out of the comparison, since the settings registers such as
        // 210, 217 and 218 lie there and the Apply may write them differently.
        QCOMPARE(held.left(128), image.left(128));
        QCOMPARE(held.mid(256), image.mid(256));
    }

    // A value the register cannot hold is refused when the file is opened,
    // saying where: the pages keep what they showed, and Apply writes none of it.
    void valueOutOfRangeIsRefusedAtOpen()
    {
        WindowRig &rig = connected();
        const QString before = rig.combo("cboTagFrequency")->currentText();
        rig.child<QTabWidget>("SSTab1")->setCurrentIndex(2);
        openFile(rig, "tag9.txt", "[General]\r\nTagFrequency=9\r\nLanguage=0\r\n");
        const QStringList lines = rig.messages();
        QVERIFY2(lines.contains("Open Device Info From File NG!"), qPrintable(rig.viewText()));
        QVERIFY2(!lines.filter("tag9.txt:2: TagFrequency=9: out of range, the register holds 0-3").isEmpty(),
                 qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboTagFrequency")->currentText(), before);
        // The refused value is shown where it can be changed.
        QCOMPARE(rig.child<QTabWidget>("SSTab1")->currentWidget(), rig.child<QWidget>("tabMisc"));
        // Focus arrives through the event loop and depends on the window being active, so it is
        // polled instead of checked once.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), rig.combo("cboTagFrequency"), 10000);
        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        QVERIFY(!m_sim.writes().contains(kTagFrequencyRegister));
    }

    // A value no choice offers is listed and asked about before the write,
    // Cancel the default: cancelled, nothing reaches the reader; confirmed,
    // the value is written as shown (0 here: no tag frequency at all).
    void unknownValueAskedBeforeWrite()
    {
        WindowRig &rig = connected();
        openFile(rig, "tag0.txt", "[General]\r\nTagFrequency=0\r\n");
        QCOMPARE(rig.combo("cboTagFrequency")->currentText(), QStringLiteral("(unknown 0)"));
        QVERIFY(m_sim.clearWrites());
        // Drops earlier questions so that the count below belongs to this Apply alone.
        rig.script->questions.clear();
        rig.script->bConfirm = false;
        rig.click("cmdApply");
        QCOMPARE(rig.script->questions.size(), 1);
        QVERIFY2(rig.script->questions.constFirst().contains(QStringLiteral("TagFrequency not found!")),
                 qPrintable(rig.script->questions.constFirst()));
        QVERIFY(m_sim.writes().isEmpty());
        QVERIFY(!rig.logged("Write OK"));

        rig.script->bConfirm = true;
        // The cancelled Apply must leave the change pending: the same click, now confirmed, still
        // finds the tag frequency to write.
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        QCOMPARE(m_sim.writes(), (QList<int>{kTagFrequencyRegister, kLeadingZerosRegister}));
        // Only the low two bits are compared. A register that held 0xFF may now be 0xFC, for
        // instance, and 0xFC & 3 is 0.
        QCOMPARE(m_sim.registerValue(kTagFrequencyRegister) & 3, 0);
        QCOMPARE(rig.combo("cboTagFrequency")->currentText(), QStringLiteral("(unknown 0)"));
    }

    // A rate the register has no code for would reach the reader as 19200:
    // the file is refused at Open, saying where, and Apply writes none of it.
    void rateTheRegisterCannotHoldIsRefused()
    {
        WindowRig &rig = connected();
        const QString before = rig.combo("cboBaudRate")->currentText();
        openFile(rig, "baud.txt", "[General]\r\nBaudrate=12345\r\n");
        QVERIFY2(!rig.messages().filter("baud.txt:2: Baudrate=12345: the reader stores only 2400,4800,9600,14400,19200")
                      .isEmpty(), qPrintable(rig.viewText()));
        QVERIFY2(rig.logged("Open Device Info From File NG!"), qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboBaudRate")->currentText(), before);
        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.logged("Write OK"), qPrintable(rig.viewText()));
        QVERIFY(!m_sim.writes().contains(209));
    }

    void defaults()
    {
        // Starts from a language other than the default, so that the change to USA (255) at the
        // end is a real one.
        QVERIFY(m_sim.setRegister(kLanguageRegister, 0));
        WindowRig &rig = connected();
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("Japan"));

        QVERIFY(m_sim.clearWrites());
        // A missing defaults file must stop the operation before anything is written. The reader
        // keeps its state, and the second half of the test can use the same window.
        rig.window->setDefaultIniPath(m_dir.filePath("no-such/Default.ini"));
        rig.click("cmdInitialize");
        QVERIFY(rig.logged("Open Brix7 Default Info From File NG!"));
        QVERIFY(m_sim.writes().isEmpty());

        rig.window->setDefaultIniPath(QFINDTESTDATA("../../data/Default.ini"));
        rig.click("cmdInitialize");
        QVERIFY2(InOrder(rig.messages(), {"Open Default Info From File OK!", "Write Default Info OK"}),
                 qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("USA"));
        QCOMPARE(m_sim.registerValue(kLanguageRegister), 255);
    }

    void eepromTestPasses()
    {
        WindowRig &rig = connected({"LABCHECK"});
        rig.click("cmdTest");
        const QStringList lines = rig.messages();
        QVERIFY2(rig.logged("Test EEPROM OK"), qPrintable(rig.viewText()));
        // The test fills the memory first with 0xA5 and then with 0xFF and reads it back after
        // each fill. The 64 lines are those of both fills together, and the two "Check EEPROM OK"
        // lines belong to the two read-backs.
        QCOMPARE(CountMatching(lines, "^Write 0x(A5|FF) to EEPROM \\d+~\\d+ byte OK$"), 64);
        QCOMPARE(lines.count("Check EEPROM OK"), 2);
        QCOMPARE(ShapeColor(rig), QColor(0, 255, 0));
        QCOMPARE(Caption(rig.child<QPushButton>("cmdTest")), QStringLiteral("Test EEPROM"));
        QVERIFY(rig.child<QWidget>("cmdShowBrix7")->isEnabled());
    }

    void eepromTestDifferingDump()
    {
        WindowRig &rig = connected({"LABCHECK"});
        // Set after connecting, so that the fault meets the EEPROM test and not the scan.
        QVERIFY(m_sim.setFault("dump-differ=5"));
        rig.click("cmdTest");
        QVERIFY2(InOrder(rig.messages(), {"Read EEPROM NG", "Test EEPROM NG"}), qPrintable(rig.viewText()));
        // The first read-back already differs, so the 0xFF fill must never start.
        QCOMPARE(CountMatching(rig.messages(), "^Write 0xFF"), 0);
        QCOMPARE(ShapeColor(rig), QColor(255, 0, 0));
    }

    // Its own button ("Cancel" while it runs) or closing the window stops the
    // test after the block in progress; the window stays.
    void eepromTestCancelled_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("closing the window") << true;
    }
    void eepromTestCancelled()
    {
        QFETCH(bool, byClosing);
        WindowRig &rig = connected({"LABCHECK"});
        QPushButton *test = rig.child<QPushButton>("cmdTest");
        QString szCaptionWhileRunning;
        QColor colorWhileRunning;
        // Starts as true so that the check for false below proves that close() was called and
        // refused.
        bool bClosed = true;
        // Armed before the click, because the operation runs within the click and the code after
        // it may come too late. The lambda holds references to locals, which are still alive when
        // it fires during the run.
        QTimer::singleShot(200, this, [&] {
            szCaptionWhileRunning = Caption(test);
            colorWhileRunning = ShapeColor(rig);
            if (byClosing)
                bClosed = rig.window->close();
            else
                QTest::mouseClick(test, Qt::LeftButton);
        });
        QTest::mouseClick(test, Qt::LeftButton);
        rig.waitIdle();
        QCOMPARE(szCaptionWhileRunning, QStringLiteral("Cancel"));
        QCOMPARE(colorWhileRunning, QColor(128, 128, 128));
        QVERIFY2(InOrder(rig.messages(), {"Cancel", "Test EEPROM NG"}), qPrintable(rig.viewText()));
        // No 0xFF line means that the test ended within the first fill instead of finishing it and
        // going on.
        QCOMPARE(CountMatching(rig.messages(), "^Write 0xFF"), 0);
        QCOMPARE(ShapeColor(rig), QColor(255, 0, 0));
        QCOMPARE(Caption(test), QStringLiteral("Test EEPROM"));
        if (byClosing) {
            QVERIFY(!bClosed);
            QVERIFY(rig.window->isVisible());
        }
    }

    void cardRead()
    {
        WindowRig &rig = connected();
        QVERIFY(m_sim.presentCard(1, "12345678"));
        rig.click("cmdReadCardInfo");
        QCOMPARE(rig.combo("cboCardType")->currentText(), QStringLiteral("Mifare 1K"));
        QCOMPARE(rig.child<QLineEdit>("txtOutputID")->text(), QStringLiteral("12345678"));

        // With no card the read logs "Empty" and leaves the last ID in the field, so the old
        // number is still expected.
        QVERIFY(m_sim.removeCard());
        rig.click("cmdReadCardInfo");
        QVERIFY(rig.logged("Empty"));
        QCOMPARE(rig.child<QLineEdit>("txtOutputID")->text(), QStringLiteral("12345678"));

        // Type 7 is answered but not known to the window, which must be told apart from no answer
        // at all. The check that "Can't Get Card Info!" is absent has to come before the silent
        // read below, which logs exactly that.
        QVERIFY(m_sim.presentCard(7, "1234"));
        rig.click("cmdReadCardInfo");
        QVERIFY(rig.logged("Error Type"));
        QVERIFY(!rig.logged("Can't Get Card Info!"));

        QVERIFY(m_sim.setFault("silent"));
        rig.click("cmdReadCardInfo");
        QVERIFY(rig.logged("Can't Get Card Info!"));
    }

    // The card's line end from the reader starts the read 100 ms later, only
    // with "AutoRead" ticked.
    void autoReadAfterLineEnd()
    {
        WindowRig &rig = connected();
        QLineEdit *id = rig.child<QLineEdit>("txtOutputID");
        QVERIFY(m_sim.presentCard(2, "11223344"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.viewText().contains("11223344<CR><LF>"), kWait);
        // Five times the 100 ms delay, so a read that was wrongly started would have filled the
        // field by now.
        QTest::qWait(500);
        QVERIFY(id->text().isEmpty());

        ClickBox(rig.child<QCheckBox>("chkAutoRead"));
        // The first card is taken away so that the next one is a new arrival, for which the reader
        // sends an ID and line end again.
        QVERIFY(m_sim.removeCard());
        QVERIFY(m_sim.presentCard(4, "04112233445566"));
        QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("04112233445566"), kWait);
        QCOMPARE(rig.combo("cboCardType")->currentText(), QStringLiteral("DESFire"));
    }

    // Closing while a read waits for the reader is refused and stops the read;
    // the window stays and closes once the read is over.
    void closeDuringBulkRead()
    {
        WindowRig &rig = connected({"LABCHECK"});
        // Register by register the read takes long enough to be still running when the timer fires
        // after 300 ms.
        setQuickMode(rig, false);
        bool bClosed = true;
        bool bRunning = false;
        QStringList enabledDuringRead;
        QTimer::singleShot(300, this, [&] {
            // Recorded and checked later, so that a read that ended early fails the test instead
            // of making the other checks meaningless.
            bRunning = rig.window->operations().running();
            // Nothing that starts another operation or changes the record.
            for (const char *name : {"cmdAutoScan", "cmdShowBrix7", "cmdApply", "cmdInitialize", "cmdTest",
                                     "cmdOpen", "cmdSave", "cmdReadCardInfo", "cboLanguage", "txtPrefix"})
                if (rig.child<QWidget>(name)->isEnabled())
                    enabledDuringRead << name;
            bClosed = rig.window->close();
        });
        rig.click("cmdShowBrix7");
        QVERIFY(bRunning);
        QCOMPARE(enabledDuringRead, QStringList());
        QVERIFY(!bClosed);
        QVERIFY(rig.window->isVisible());
        QVERIFY2(rig.logged("Get Device Information NG"), qPrintable(rig.viewText()));
        QVERIFY(!rig.window->operations().running());
        // The same call that was refused during the read is accepted now, so the refusal leaves no
        // lasting state.
        QVERIFY(rig.window->close());
    }

    void unplug()
    {
        // A reader of its own, since killing m_sim would take it from the tests that follow.
        SimReaderProcess unplugged;
        QVERIFY2(unplugged.start({"--no-pace"}), qPrintable(unplugged.errorString()));
        SimReaderProcess::exposePorts({&unplugged});
        WindowRig &rig = connected();
        QVERIFY(rig.child<QWidget>("cmdReadCardInfo")->isEnabled());
        unplugged.kill();
        // Nothing is clicked after the kill: the window has to notice the loss by itself, so the
        // button is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.child<QWidget>("cmdShowBrix7")->isEnabled(), kWait);
        for (const char *name : {"cmdApply", "cmdInitialize", "cmdReadCardInfo"})
            QVERIFY2(!rig.child<QWidget>(name)->isEnabled(), name);
        for (const char *name : {"cmdAutoScan", "cmdOpen", "cmdSave", "cmdExit"})
            QVERIFY2(rig.child<QWidget>(name)->isEnabled(), name);
        // Nothing describes the reader that is gone.
        for (const char *name : {"labProduct", "labROMSN", "labROMVersion", "labPort"})
            QVERIFY2(rig.child<QLabel>(name)->text().isEmpty(), name);
    }

    // Unplugged in the middle of a register-by-register read: the step says
    // NG, and one line says why; the closed port is not retried.
    void unplugDuringRead()
    {
        SimReaderProcess unplugged;
        QVERIFY2(unplugged.start(), qPrintable(unplugged.errorString())); // paced: the read lasts
        SimReaderProcess::exposePorts({&unplugged});
        WindowRig &rig = connected({"LABCHECK"});
        setQuickMode(rig, false);
        // Takes the first word, "COM1" from "COM1 with 19200". It has to be read now, as the label
        // is emptied once the port is gone.
        const QString port = rig.child<QLabel>("labPort")->text().section(QLatin1Char(' '), 0, 0);
        QVERIFY(!port.isEmpty());
        auto *bar = rig.child<QProgressBar>("barProgress");
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            // Acts only when the bar has passed 20, so the reader disappears in the middle of the
            // read and not before its first answers.
            if (bar->isVisible() && bar->value() > 20) {
                // Stopped before the kill so that a later tick does not kill the reader a second
                // time.
                watch.stop();
                unplugged.kill();
            }
        });
        watch.start();
        rig.click("cmdShowBrix7");
        watch.stop();
        QVERIFY2(rig.logged(port + QStringLiteral(" was unplugged during Read")), qPrintable(rig.viewText()));
        QVERIFY2(!rig.viewText().contains(QStringLiteral("Err=Timeout")), qPrintable(rig.viewText()));
        // Many registers were still to be read, but the loss is reported once and not for each of
        // them.
        QCOMPARE(rig.viewText().count(QStringLiteral("unplugged during")), 1);
        QVERIFY(rig.child<QLabel>("labPort")->text().isEmpty());
    }
};

QTEST_MAIN(tst_WindowReader)
#include "tst_window_reader.moc"
