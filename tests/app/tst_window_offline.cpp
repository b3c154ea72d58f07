// SPDX-License-Identifier: Apache-2.0
// The window without a reader: start-up, the factory test mode, the record
// shown in and read back from the pages, the state file, Save and Open.
#include <algorithm>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "WindowRig.h"
#include "app/WindowMemory.h"
#include "controls/TextBoxEx.h"
#include "reader/ParameterDescriptors.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {
// A record that differs from the factory values wherever a page can show it.
ReaderSettings EditedRecord()
{
    ReaderSettings s;
    s.Language = 2;
    s.Baudrate = 9600;
    s.TagFrequency = 1;
    s.UsbInterface = 0;
    s.Delimiter = 2;
    s.KeyboardOutput = false;
    s.BuzzerEnabled = false;
    s.DisplayCardType = true;
    s.CardConvert = true;
    s.UseRightKeypad = true;
    s.CardNumericSys = 0;
    s.CardNumericSeq = 0;
    s.EMCardNumericSeq = 0;
    s.CardFilter[2] = {3, 4};
    s.CardFilter[9] = {2, 5};
    s.Prefix = QByteArray("\x02" "AB", 3);
    s.Postfix = QByteArray("\r\n");
    s.OnRemove = QByteArray("-");
    s.IDWithoutLeadingZeros = true;
    s.CardInfo[0] = {1, QStringLiteral("12345678"), QByteArray("door")};
    s.CardInfo[1] = {5, QStringLiteral("00AABBCCDD"), QByteArray("gate")};
    return s;
}

void WriteStateFile(const QByteArray &body)
{
    QDir().mkpath(QFileInfo(modInfoFile::StateFilePath()).absolutePath());
    QFile file(modInfoFile::StateFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\r\nFileVersion=1.1\r\n" + body);
}

// The fields a page shows (the identity is not one of them).
void ComparePages(const ReaderSettings &actual, const ReaderSettings &expected)
{
    ReaderSettings a = actual, e = expected;
    a.ProductName = e.ProductName = a.ROMSN = e.ROMSN = a.ROMVersion = e.ROMVersion = QString();
    a.Valid = e.Valid = false;
    QVERIFY(a == e);
}
} // namespace

class tst_WindowOffline : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        // As brix-setup names itself: the store it shares with brix-cli.
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
    }

    void init()
    {
        // Each case starts as a first start: no state file.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QFile::remove(modInfoFile::StateFilePath());
        QFile::remove(WindowMemory::FilePath());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.5.4"));
    }

    void startUpState()
    {
        WindowRig rig;
        // As the frame shows it: the "[*]" of unwritten changes shows nothing yet.
        QCOMPARE(rig.window->windowHandle()->title(), QStringLiteral("Brix Dual Setup - V1.5R4"));
        QCOMPARE(rig.child<QTabWidget>("SSTab1")->currentIndex(), 0);
        QCOMPARE(rig.child<QTabWidget>("SSTab2")->currentIndex(), 0);
        for (const char *name : {"cmdAutoScan", "cmdOpen", "cmdSave", "cmdExit"})
            QVERIFY2(rig.child<QWidget>(name)->isEnabled(), name);
        for (const char *name : {"cmdShowBrix7", "cmdApply", "cmdInitialize", "cmdReadCardInfo",
                                 "chkWithoutLeadingZeros"})
            QVERIFY2(!rig.child<QWidget>(name)->isEnabled(), name);
        for (const char *name : {"cmdTest", "Shape1", "chkQuickMode", "chkBuzzerEnabled"})
            QVERIFY2(rig.child<QWidget>(name)->isHidden(), name);
        QVERIFY(rig.child<QCheckBox>("chkQuickMode")->isChecked());
        const std::pair<const char *, const char *> selections[] = {
            {"cboLanguage", "USA"}, {"cboBaudRate", "19200"}, {"cboTagFrequency", "LF + HF"},
            {"cboUsbInterface", "HID"}, {"cboDelimiter", "CR+LF"}, {"cboCardNumericSys", "Hex"},
            {"cboCardIDSequence", "MSB First(Default)"}, {"cboCardType", "Mifare 1K"}};
        for (const auto &[name, text] : selections)
            QCOMPARE(rig.combo(name)->currentText(), QString::fromLatin1(text));
        QCOMPARE(rig.combo("cboPrefix")->count(), 32);
        QCOMPARE(rig.combo("cboPrefix")->currentIndex(), -1);
        QVERIFY(rig.child<QLabel>("labPort")->text().isEmpty());
        ComparePages(rig.window->settings(), ReaderSettings());
    }

    // One row per parameter: it is bound to a control of the pages once,
    // and a choice holds exactly the offered values, labels and order as the
    // descriptor gives them (a value behind a firmware gate only once a
    // reader opens it).
    void everyParameterIsBound_data()
    {
        QTest::addColumn<int>("id");
        for (const ParameterDescriptor &d : ParameterDescriptors::all())
            QTest::newRow(d.Name) << int(d.Id);
    }
    void everyParameterIsBound()
    {
        QFETCH(int, id);
        WindowRig rig;
        const ParameterDescriptor &d = ParameterDescriptors::of(ParameterId(id));
        const auto &bindings = rig.window->bindings();
        const auto count = std::count_if(bindings.begin(), bindings.end(),
                                         [&](const PageBinding &b) { return b.Id == d.Id; });
        QCOMPARE(count, 1);
        const PageBinding &b = *std::find_if(bindings.begin(), bindings.end(),
                                             [&](const PageBinding &b) { return b.Id == d.Id; });
        QVERIFY(b.Widget);
        if (d.Kind != ParameterKind::Number) {
            QVERIFY(!qobject_cast<QComboBox *>(b.Widget));
            return;
        }
        auto *combo = qobject_cast<QComboBox *>(b.Widget);
        QVERIFY(combo);
        QStringList items, offered;
        for (int i = 0; i < combo->count(); ++i)
            items << QStringLiteral("%1 %2").arg(combo->itemData(i).toInt()).arg(combo->itemText(i));
        for (const OfferedValue &v : d.Offered) {
            if (v.Gate == ParameterGate::None)
                offered << QStringLiteral("%1 %2").arg(v.Value).arg(QLatin1String(v.Label));
        }
        QCOMPARE(items, offered);
    }

    void factoryTestMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("upper") << QStringList{"LABCHECK"} << true;
        QTest::newRow("lower, among others") << QStringList{"-x", "labcheck"} << true;
        QTest::newRow("mixed inside a word") << QStringList{"xLabCheckx"} << true;
        QTest::newRow("cut short") << QStringList{"LABCHEC"} << false;
    }
    void factoryTestMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, shown);
        WindowRig rig(arguments);
        for (const char *name : {"cmdTest", "Shape1", "chkQuickMode"})
            QCOMPARE(rig.child<QWidget>(name)->isVisible(), shown);
        QVERIFY(rig.child<QCheckBox>("chkQuickMode")->isChecked());
        QVERIFY(!rig.child<QWidget>("cmdTest")->isEnabled());
    }

    // Close, start again: every page shows what it showed, from the state
    // file in the per-user configuration folder.
    void stateFileRoundTrip()
    {
        const ReaderSettings edited = EditedRecord();
        QVERIFY(modInfoFile::SaveStateFile(edited, ConvertRows::Of(edited), true));
        {
            WindowRig rig;
            QVERIFY(rig.window->SaveBrix7());
            ComparePages(rig.window->settings(), edited);
            QCOMPARE(rig.combo("cboBaudRate")->currentText(), QStringLiteral("9600"));
            QCOMPARE(rig.child<QLabel>("labCardLen_2")->text(), QStringLiteral("4"));
            QVERIFY(rig.child<QCheckBox>("chkAutoRead")->isChecked());
            QVERIFY(rig.child<QWidget>("chkKeyboardOutput")->isHidden()); // CDC
            QVERIFY(rig.window->close());
        }
        QVERIFY(modInfoFile::StateFilePath().endsWith(QStringLiteral("/BrixDualSetup/tst_window_offline.ini")));
        WindowRig again;
        QVERIFY(again.window->SaveBrix7());
        ComparePages(again.window->settings(), edited);
        QVERIFY(again.child<QCheckBox>("chkAutoRead")->isChecked());
    }

    // Size, place and page come back in the next window, from beside the
    // state file; "About" (and F1) says the version, licence and libraries.
    void remembersItselfAndAbout()
    {
        {
            WindowRig rig;
            rig.window->show();
            rig.window->resize(rig.window->minimumSizeHint().width() + 123, rig.window->minimumSizeHint().height() + 45);
            rig.child<QTabWidget>("SSTab1")->setCurrentIndex(2);
            QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
            QVERIFY(rig.window->close());
        }
        QCOMPARE(QFileInfo(WindowMemory::FilePath()).absolutePath(),
                 QFileInfo(modInfoFile::StateFilePath()).absolutePath());
        WindowRig again;
        again.window->show();
        QCOMPARE(again.window->size(),
                 QSize(again.window->minimumSizeHint().width() + 123, again.window->minimumSizeHint().height() + 45));
        QCOMPARE(again.child<QTabWidget>("SSTab1")->currentIndex(), 2);

        again.click("cmdAbout");
        again.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(again.window.get()));
        QTest::keyClick(again.window.get(), Qt::Key_F1);
        QCOMPARE(again.script->abouts.size(), 2);
        const QString about = again.script->abouts.first();
        for (const QString &part : {QStringLiteral("Brix Dual Setup " BRIX_VERSION), QStringLiteral("Apache License"),
                                    QStringLiteral("Qt ") + QLatin1String(qVersion()), QStringLiteral("hidapi "),
                                    QStringLiteral("libudev ")})
            QVERIFY2(about.contains(part), qPrintable(about));
    }

    // A value no item offers is shown as a marked item that keeps it; the
    // rest of the record is shown all the same.
    void unknownValuesMarkedAndKept_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        QTest::newRow("language") << QByteArray("Language=7") << "cboLanguage" << "(unknown 7)" << "Language not found!";
        QTest::newRow("tag frequency") << QByteArray("TagFrequency=0") << "cboTagFrequency" << "(unknown 0)" << "TagFrequency not found!";
        // No value at all: the window's own file still loads, saying so, and
        // the rate keeps the factory one.
        QTest::newRow("empty baud rate") << QByteArray("Baudrate=") << "cboBaudRate" << "19200"
                                         << ".ini:3: Baudrate=: no value; use decimal digits, or 0x and hexadecimal digits";
        QTest::newRow("delimiter none") << QByteArray("Delimiter=3") << "cboDelimiter" << "None" << "";
        QTest::newRow("sequence") << QByteArray("EMCardIDNumericSequence=9") << "cboEMCardIDSequence" << "(unknown 9)" << "Card Numeric Sequence not found!";
    }
    void unknownValuesMarkedAndKept()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, combo);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        WriteStateFile(line + "\r\nCardIDNumericSystem=0\r\nPrefix=XY\r\nDisplayCardType=True\r\n");
        WindowRig rig;
        QComboBox *box = rig.combo(qPrintable(combo));
        QCOMPARE(box->currentText(), shown);
        if (!message.isEmpty())
            QVERIFY2(!rig.messages().filter(message).isEmpty(), qPrintable(rig.viewText()));
        // Everything after the unknown value is shown too.
        QCOMPARE(rig.combo("cboCardNumericSys")->currentText(), QStringLiteral("Dec"));
        QCOMPARE(rig.child<TextBoxEx>("txtPrefix")->Text(), QByteArray("XY"));
        QVERIFY(rig.child<QCheckBox>("chkCardType")->isChecked());

        const ReaderSettings loaded = rig.window->settings();
        QVERIFY(rig.window->SaveBrix7());
        QVERIFY(rig.window->settings() == loaded);

        // The next fill drops the marked item.
        const int iCount = box->count();
        QVERIFY(rig.window->ShowBrix7());
        QCOMPARE(box->count(), iCount);
    }

    void saveAndOpen()
    {
        QTemporaryDir folder;
        const QString szPath = folder.filePath("reader.txt");
        WindowRig rig;
        rig.script->szSavePath = szPath;
        rig.child<TextBoxEx>("txtPrefix")->setText("AB");
        rig.click("cmdSave");
        QVERIFY2(rig.logged("Save Device Info To File OK!"), qPrintable(rig.viewText()));
        ReaderSettings saved;
        QVERIFY(modInfoFile::OpenInfoFile(szPath, saved));
        QCOMPARE(saved.Prefix, QByteArray("AB"));

        rig.script->szSavePath = folder.filePath("missing/reader.txt");
        rig.click("cmdSave");
        QVERIFY(rig.logged("Save Device Info To File NG!"));

        // A file without some keys keeps the page's unsaved edits for them.
        QFile partial(folder.filePath("partial.txt"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("[General]\r\nLanguage=0\r\n");
        partial.close();
        rig.child<TextBoxEx>("txtPostfix")->setText("ZZ");
        rig.script->szOpenPath = partial.fileName();
        rig.click("cmdOpen");
        QVERIFY(rig.logged("Open Device Info From File OK!"));
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("Japan"));
        QCOMPARE(rig.child<TextBoxEx>("txtPostfix")->Text(), QByteArray("ZZ"));
        QVERIFY(!rig.child<QWidget>("cmdApply")->isEnabled()); // no reader

        rig.script->szOpenPath = folder.filePath("nothing.txt");
        rig.click("cmdOpen");
        QVERIFY(rig.logged("Open Device Info From File NG!"));

        // Cancelled dialogs say nothing.
        const int iLines = rig.messages().size();
        rig.script->szOpenPath.clear();
        rig.script->szSavePath.clear();
        rig.click("cmdOpen");
        rig.click("cmdSave");
        QCOMPARE(rig.messages().size(), iLines);
    }

    // Open takes a file whole or not at all: a text that is no settings file
    // leaves every page as it was, and a file without convert rows leaves
    // the table.
    void openTakesASettingsFileOnly()
    {
        QTemporaryDir folder;
        const auto write = [&](const char *name, const QByteArray &bytes) {
            QFile f(folder.filePath(QLatin1String(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            return f.fileName();
        };
        WindowRig rig;
        rig.script->szOpenPath = write("table.txt", "[General]\r\nPrefix=AB\r\nConvertCount=1\r\n"
                                                    "Convert(1)=+[1K ],04A3B2C1      ,OPEN\r\n");
        rig.click("cmdOpen");
        QVERIFY2(rig.logged("Open Device Info From File OK!"), qPrintable(rig.viewText()));
        auto *table = rig.child<QListWidget>("lstTable");
        QCOMPARE(table->count(), 1);
        rig.child<TextBoxEx>("txtPostfix")->setText("ZZ"); // an unsaved edit
        const ReaderSettings before = rig.window->settings();

        const QList<QByteArray> notSettings = {"Dear reader,\nthis is a letter.\n", QByteArray(),
                                               "[General]\r\nLanguage=4294967296\r\n"};
        for (const QByteArray &content : notSettings) {
            rig.script->szOpenPath = write("other.txt", content);
            const int iLines = rig.messages().size();
            rig.click("cmdOpen");
            const QStringList said = rig.messages().mid(iLines);
            QVERIFY2(said.contains(QStringLiteral("Open Device Info From File NG!")), qPrintable(said.join('\n')));
            QVERIFY(!said.contains(QStringLiteral("Open Device Info From File OK!")));
            QCOMPARE(table->count(), 1);
            QCOMPARE(table->item(0)->text(), QStringLiteral("[1K ] 04A3B2C1       OPEN"));
            QCOMPARE(rig.child<TextBoxEx>("txtPrefix")->Text(), QByteArray("AB"));
            QCOMPARE(rig.child<TextBoxEx>("txtPostfix")->Text(), QByteArray("ZZ"));
        }

        rig.script->szOpenPath = write("baud.txt", "[General]\r\nLanguage=0\r\n");
        rig.click("cmdOpen");
        QCOMPARE(table->count(), 1);
        QCOMPARE(rig.window->settings().CardInfo, before.CardInfo);
    }

    // Asked from a terminal, the program answers there, display or not.
    void helpAndVersionOnTheTerminal()
    {
        const QString program = qEnvironmentVariable("BRIX_BIN_DIR") + QStringLiteral("/brix-setup");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const std::pair<const char *, const char *> cases[] = {{"--version", BRIX_VERSION}, {"--help", "--demo"}};
        for (const auto &[option, expected] : cases) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program, {QString::fromLatin1(option)});
            QVERIFY2(process.waitForFinished(30000), option);
            QCOMPARE(process.exitCode(), 0);
            QVERIFY2(process.readAllStandardOutput().contains(expected), option);
        }
    }

    // A picker inserts on every pick, the same name twice in a row too, and
    // then shows no selection again.
    void pickerInsertsEachPick()
    {
        WindowRig rig;
        rig.child<QTabWidget>("SSTab1")->setCurrentIndex(2);
        QComboBox *picker = rig.combo("cboPostfix");
        for (int i = 0; i < 2; ++i) {
            picker->setFocus();
            QTest::keyClick(picker, Qt::Key_Down); // the first name: NUL
            QCOMPARE(picker->currentIndex(), -1);
        }
        QCOMPARE(rig.child<TextBoxEx>("txtPostfix")->Text(), QByteArray(2, '\0'));
    }
};

QTEST_MAIN(tst_WindowOffline)
#include "tst_window_offline.moc"
