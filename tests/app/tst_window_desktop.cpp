// SPDX-License-Identifier: Apache-2.0
// The window as a desktop user works it, against the simulated reader: the
// keyboard (mnemonics, F5, Tab, Ctrl+PgDown/PgUp), Cancel in the status bar,
// the marks of unwritten changes and the questions before they are lost or
// the reader's configuration is overwritten.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "SimReaderProcess.h"
#include "WindowRig.h"
#include "app/ChangeTracker.h"
#include "controls/TextBoxEx.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {
constexpr int kPrefixRegister = 160;
constexpr int kBaudRegister = 209;
constexpr int kLanguageRegister = 210;
constexpr int kPostfixRegister = 176;
constexpr int kWait = 30000; // wide: a paced reader, small CI machines, sanitizers

void ClickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Whether a person could put the focus there now.
bool Reachable(const QWidget *w)
{
    return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
        && !w->focusProxy();
}
} // namespace

class tst_WindowDesktop : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SimReaderProcess m_sim;
    std::unique_ptr<WindowRig> m_rig;

    WindowRig &window(const QStringList &arguments = {})
    {
        m_rig = std::make_unique<WindowRig>(arguments);
        m_rig->window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_rig->window.get()))
            qWarning("the window did not become active");
        return *m_rig;
    }
    WindowRig &connected(const QStringList &arguments = {})
    {
        WindowRig &rig = window(arguments);
        rig.autoScan();
        return rig;
    }
    // One value changed on the pages, by the keyboard: the baud rate.
    void editBaudRate(WindowRig &rig)
    {
        QComboBox *baud = rig.combo("cboBaudRate");
        baud->setFocus();
        QTest::keyClick(baud, Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->changes().count(), 1, kWait);
    }
    int reads(const WindowRig &rig) const { return rig.messages().count("Begin Get Device Information..."); }
    // Turns the pages to the one holding w, as a click on its tab would.
    void showPageOf(WindowRig &rig, QWidget *w)
    {
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
        }
    }
    // Clicks button and presses Cancel in the status bar once the bar has
    // moved; false when Cancel was never enabled with the bar moving.
    bool clickThenCancel(WindowRig &rig, const char *button)
    {
        auto *bar = rig.child<QProgressBar>("barProgress");
        auto *cancel = rig.child<QPushButton>("cmdCancel");
        bool bPressed = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!bar->isVisible() || bar->maximum() == 0 || bar->value() == 0 || !cancel->isEnabled())
                return;
            watch.stop();
            QTest::mouseClick(cancel, Qt::LeftButton);
            bPressed = true;
        });
        watch.start();
        rig.click(button);
        watch.stop();
        return bPressed;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        qputenv("PLEXIO_SIM", QFile::encodeName(m_dir.filePath("none.sock"))); // no HID device
        // Paced like a real reader: a register-by-register read lasts seconds.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    }

    void init()
    {
        SimReaderProcess::exposePorts({&m_sim});
        QFile::remove(modInfoFile::StateFilePath());
    }

    void cleanup()
    {
        m_rig.reset();
        QVERIFY(m_sim.commandOk("load " + QString(1024, QLatin1Char('F'))));
        QVERIFY(m_sim.setFault("silent", false));
        QVERIFY(m_sim.setFault("ignore-write=0", false));
        QVERIFY(m_sim.clearWrites());
    }

    // --- The keyboard ----------------------------------------------------------------

    void everyButtonHasItsOwnMnemonic()
    {
        WindowRig &rig = window({"LABCHECK"});
        QHash<QKeySequence, QString> owners;
        for (QPushButton *button : rig.window->findChildren<QPushButton *>()) {
            if (button->window() != rig.window.get())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(button->objectName()));
            QVERIFY2(!owners.contains(mnemonic), qPrintable(button->objectName() + " and " + owners.value(mnemonic)));
            owners.insert(mnemonic, button->objectName());
        }
        QVERIFY(owners.size() >= 13);
    }

    void ctrlPageKeysTurnThePages()
    {
        WindowRig &rig = window();
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        rig.combo("cboLanguage")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 3); // round from the first page to the last
        // In a data text box too, where Tab is a character of the string.
        tabs->setCurrentIndex(2);
        auto *prefix = rig.child<TextBoxEx>("txtPrefix");
        prefix->setFocus();
        QTest::keyClick(prefix, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 3);
        QVERIFY(prefix->Text().isEmpty());
    }

    // On every page, Tab from the page's tab visits every control of the page
    // and the buttons, and nothing it passes is echoed or typed.
    void tabReachesEveryControl()
    {
        WindowRig &rig = window();
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QList<QWidget *> expected;
            for (QWidget *w : tabs->widget(i)->findChildren<QWidget *>()) {
                if (Reachable(w))
                    expected.append(w);
            }
            for (const char *name : {"cmdAutoScan", "cmdOpen", "cmdSave", "cmdExit"})
                expected.append(rig.child<QWidget>(name));
            tabs->tabBar()->setFocus();
            QSet<QWidget *> visited;
            for (int n = 0; n < 80 && visited.size() < expected.size() + 2; ++n) {
                // Tab is a character in a data text box; Ctrl+Tab leaves it.
                QWidget *focus = QApplication::focusWidget();
                const bool bDataBox = qobject_cast<TextBoxEx *>(focus) != nullptr;
                QTest::keyClick(focus, Qt::Key_Tab, bDataBox ? Qt::ControlModifier : Qt::NoModifier);
                visited.insert(QApplication::focusWidget());
            }
            for (QWidget *w : expected)
                QVERIFY2(visited.contains(w), qPrintable(tabs->tabText(i) + ": " + w->objectName()));
        }
        QVERIFY2(!rig.viewText().contains(QStringLiteral("<TAB>")), qPrintable(rig.viewText()));
        QVERIFY(rig.child<TextBoxEx>("txtPrefix")->Text().isEmpty());
    }

    void f5Reads()
    {
        WindowRig &rig = connected();
        const int iBefore = reads(rig);
        QTest::keyClick(rig.window.get(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(reads(rig), iBefore + 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(rig.logged(QStringLiteral("Get Device Information OK")), kWait);
    }

    // --- Cancel ---------------------------------------------------------------------------

    // Pressed once the bar has moved, in register mode, so that the reader is
    // between registers: the operation stops, says NG, and the pages keep
    // what they showed.
    void cancelStopsAnOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("ngLine");
        QTest::addColumn<QString>("cancelledLine");
        QTest::newRow("Read") << "cmdShowBrix7" << "Get Device Information NG" << "Read cancelled";
        QTest::newRow("Write") << "cmdApply" << "Write NG" << "Write cancelled";
        QTest::newRow("Default") << "cmdInitialize" << "Write Default Info NG" << "Default cancelled";
    }
    void cancelStopsAnOperation()
    {
        QFETCH(QString, button);
        QFETCH(QString, ngLine);
        QFETCH(QString, cancelledLine);
        WindowRig &rig = connected({"LABCHECK"});
        ClickBox(rig.child<QCheckBox>("chkQuickMode"));
        QVERIFY(m_sim.setRegister(kLanguageRegister, 2)); // a Read would show "Germany"
        rig.combo("cboCardNumericSys")->setCurrentIndex(1); // a Default would show "Hex"
        const QString language = rig.combo("cboLanguage")->currentText();
        auto *bar = rig.child<QProgressBar>("barProgress");
        QVERIFY2(clickThenCancel(rig, qPrintable(button)), "Cancel was never enabled with the bar moving");
        const QStringList lines = rig.messages();
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(ngLine); }),
                 qPrintable(rig.viewText()));
        // The step it stopped in says NG, then the ending; no step runs after it.
        const auto ending = std::find_if(lines.begin(), lines.end(),
                                         [&](const QString &l) { return l.endsWith(cancelledLine); });
        QVERIFY2(ending != lines.begin() && ending != lines.end(), qPrintable(rig.viewText()));
        QVERIFY2((ending - 1)->endsWith(QStringLiteral(" NG")), qPrintable(rig.viewText()));
        QVERIFY2(std::none_of(ending, lines.end(), [](const QString &l) { return l.contains(QStringLiteral("Step ")); }),
                 qPrintable(rig.viewText()));
        QCOMPARE(rig.combo("cboLanguage")->currentText(), language);
        QCOMPARE(rig.combo("cboCardNumericSys")->currentIndex(), 1);
        QVERIFY(!bar->isVisible());
        QVERIFY(rig.child<QWidget>("cmdShowBrix7")->isEnabled()); // the next operation runs
    }

    // A scan that finds nothing tries every port at every rate: Cancel ends
    // it at the next one, without "Missing Device".
    void cancelStopsAScan()
    {
        QVERIFY(m_sim.setFault("silent"));
        WindowRig &rig = window();
        auto *cancel = rig.child<QPushButton>("cmdCancel");
        bool bPressed = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!cancel->isVisible() || !cancel->isEnabled())
                return;
            watch.stop();
            QTest::mouseClick(cancel, Qt::LeftButton);
            bPressed = true;
        });
        watch.start();
        rig.click("cmdAutoScan");
        watch.stop();
        QVERIFY(bPressed);
        QVERIFY2(rig.logged(QStringLiteral("AutoScan NG: cancelled")), qPrintable(rig.viewText()));
        QVERIFY(rig.script->warnings.isEmpty());
        QVERIFY(rig.child<QWidget>("cmdAutoScan")->isEnabled());
    }

    // --- Unwritten changes -------------------------------------------------------------

    void readAsksBeforeDiscardingChanges()
    {
        WindowRig &rig = connected();
        editBaudRate(rig);
        rig.script->bConfirm = false;
        const int iBefore = reads(rig);
        rig.click("cmdShowBrix7");
        QCOMPARE(rig.script->questions.size(), 1);
        QVERIFY2(rig.script->questions.constFirst().contains(QStringLiteral("1 change")),
                 qPrintable(rig.script->questions.constFirst()));
        QCOMPARE(reads(rig), iBefore);
        QCOMPARE(rig.combo("cboBaudRate")->currentText(), QStringLiteral("14400"));

        rig.script->bConfirm = true;
        rig.click("cmdShowBrix7");
        QCOMPARE(reads(rig), iBefore + 1);
        QCOMPARE(rig.combo("cboBaudRate")->currentText(), QStringLiteral("19200"));
        QCOMPARE(rig.window->changes().count(), 0);
        QVERIFY(!rig.window->isWindowModified());
    }

    void noQuestionWithoutChanges()
    {
        WindowRig &rig = connected();
        rig.click("cmdShowBrix7");
        rig.click("cmdAutoScan");
        QVERIFY(rig.script->questions.isEmpty());
    }

    // Each control reports its own change, not only those that enable Write.
    void everyKindOfControlIsMarked_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("held");
        // A choice's value by the name of its item.
        QTest::newRow("choice") << "cboTagFrequency" << "lblTagFrequency" << "the reader holds LF + HF.";
        QTest::newRow("switch") << "chkUseRightKeypad" << "chkUseRightKeypad" << "the reader holds False.";
        QTest::newRow("data text box") << "txtPostfix" << "lblPostfix" << "the reader holds \"\".";
    }
    void everyKindOfControlIsMarked()
    {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(QString, held);
        WindowRig &rig = connected();
        auto *target = rig.child<QWidget>(qPrintable(control));
        auto *mark = rig.child<QWidget>(qPrintable(label));
        const QColor plain = mark->palette().color(QPalette::WindowText);
        showPageOf(rig, target);
        if (qobject_cast<QCheckBox *>(target)) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Space);
        } else if (qobject_cast<QComboBox *>(target)) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Up);
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
            QTest::keyClicks(target, QStringLiteral("x"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->changes().count(), 1, kWait);
        QVERIFY(mark->palette().color(QPalette::WindowText) != plain);
        QVERIFY2(mark->toolTip().endsWith(held), qPrintable(mark->toolTip()));
        QVERIFY(rig.window->isWindowModified());
    }

    void closingWithChangesAsks()
    {
        WindowRig &rig = connected();
        editBaudRate(rig);
        rig.script->bConfirm = false;
        QVERIFY(!rig.window->close());
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.script->questions.size(), 1);
        QVERIFY2(rig.script->questions.constFirst().contains(QStringLiteral("not written")),
                 qPrintable(rig.script->questions.constFirst()));
        rig.script->bConfirm = true;
        QVERIFY(rig.window->close());
        // The pages still go to the state file.
        ReaderSettings saved;
        QVERIFY(modInfoFile::OpenInfoFile(modInfoFile::StateFilePath(), saved));
        QCOMPARE(saved.Baudrate, 14400);
    }

    // The data boxes hold what their 16 registers do: a longer paste is cut,
    // typing and the picker add nothing to a full box, the reader gets the
    // box's bytes, and the next quick Write finds nothing left to write.
    void dataBoxHoldsSixteenBytes()
    {
        WindowRig &rig = connected();
        auto *postfix = rig.child<TextBoxEx>("txtPostfix");
        showPageOf(rig, postfix);
        QGuiApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QTest::mouseClick(postfix, Qt::LeftButton);
        QTest::keyClick(postfix, Qt::Key_Insert, Qt::ShiftModifier);
        const QByteArray sixteen("ABCDEFGHIJKLMNOP");
        QCOMPARE(postfix->Text(), sixteen);
        QTest::keyClicks(postfix, QStringLiteral("x"));
        QComboBox *picker = rig.combo("cboPostfix");
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(postfix->Text(), sixteen);

        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.logged(QStringLiteral("Write OK")), qPrintable(rig.viewText()));
        QCOMPARE(m_sim.registers().mid(kPostfixRegister, 16), sixteen);
        QCOMPARE(postfix->Text(), sixteen);
        QVERIFY(m_sim.clearWrites());
        rig.click("cmdApply");
        QVERIFY2(rig.messages().count(QStringLiteral("Write OK")) == 2, qPrintable(rig.viewText()));
        for (int reg : m_sim.writes())
            QVERIFY2(reg < kPostfixRegister || reg >= kPostfixRegister + 16, qPrintable(QString::number(reg)));
    }

    // A Write cancelled part-way says what reached the reader, in its marks,
    // its count and its status line, and the simulated reader holds exactly
    // that: a value unmarked is the new one, a value marked with the reader's
    // value is the old one; only one cut short is unknown. The close question
    // says the reader may hold part of the changes. The next quick Write
    // compares with the reader, so what the first one reached is put back.
    void cancelledWriteSaysWhatReachedTheReader()
    {
        WindowRig &rig = connected({"LABCHECK"});
        ClickBox(rig.child<QCheckBox>("chkQuickMode")); // register mode: the write lasts seconds
        editBaudRate(rig);
        const QByteArray oldBaud(1, char(m_sim.registerValue(kBaudRegister)));
        auto *prefix = rig.child<TextBoxEx>("txtPrefix"); // the first value written
        showPageOf(rig, prefix);
        QTest::mouseClick(prefix, Qt::LeftButton);
        QTest::keyClicks(prefix, QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->changes().count(), 2, kWait);
        QVERIFY2(clickThenCancel(rig, "cmdApply"), "Cancel was never enabled with the bar moving");
        QVERIFY2(rig.logged(QStringLiteral("Write NG")), qPrintable(rig.viewText()));

        const QByteArray held = m_sim.registers();
        struct Value {
            const char *label;
            QByteArray oldBytes, newBytes; // at the register
            int reg;
        };
        const QList<Value> values = {{"lblPrefix", QByteArray("\xFF", 1), QByteArray("x\xFF", 2), kPrefixRegister},
                                     {"lblBaudRate", oldBaud, QByteArray(), kBaudRegister}};
        int iReached = 0;
        for (const Value &v : values) {
            const QString tip = rig.child<QWidget>(v.label)->toolTip();
            const QByteArray now = held.mid(v.reg, std::max(v.oldBytes.size(), v.newBytes.size()));
            if (tip.contains(QStringLiteral("the reader's value is unknown: Read to check")))
                continue; // cut short: either may be there
            if (tip.isEmpty()) {
                ++iReached;
                if (!v.newBytes.isEmpty())
                    QVERIFY2(now == v.newBytes, v.label);
                else
                    QVERIFY2(now.left(1) != v.oldBytes, v.label);
            } else {
                QVERIFY2(tip.contains(QStringLiteral("the reader holds")), qPrintable(tip));
                QVERIFY2(now.left(v.oldBytes.size()) == v.oldBytes, v.label);
            }
        }
        // The prefix goes first, and the bar moves only once it has gone.
        QVERIFY(iReached >= 1);
        const QString szPartly = QStringLiteral("Reader partly written: %1 of 2 changes reached it; Read to check")
                                     .arg(iReached);
        QCOMPARE(rig.child<QLabel>("labUnwritten")->text(), szPartly);
        QCOMPARE(rig.window->statusBar()->currentMessage(), szPartly);
        QVERIFY2(rig.logged(szPartly), qPrintable(rig.viewText()));
        QVERIFY(!rig.child<QWidget>("lblLanguage")->toolTip().contains(QStringLiteral("unknown")));

        // Back to what was read: what reached the reader now differs from the pages.
        QTest::mouseClick(prefix, Qt::LeftButton);
        QTest::keyClick(prefix, Qt::Key_End);
        QTest::keyClick(prefix, Qt::Key_Backspace);
        QComboBox *baud = rig.combo("cboBaudRate");
        baud->setFocus();
        QTest::keyClick(baud, Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->changes().count(), iReached, kWait);
        QCOMPARE(rig.child<QLabel>("labUnwritten")->text(), szPartly); // until the next Read or Write
        rig.script->bConfirm = false;
        QVERIFY(!rig.window->close());
        QVERIFY2(rig.script->questions.constLast().contains(QStringLiteral("the reader may hold part of the changes")),
                 qPrintable(rig.script->questions.constLast()));

        ClickBox(rig.child<QCheckBox>("chkQuickMode"));
        rig.click("cmdApply");
        QVERIFY2(rig.logged(QStringLiteral("Write OK")), qPrintable(rig.viewText()));
        const int iPrefix = m_sim.registerValue(kPrefixRegister);
        QVERIFY2(iPrefix == 0x00 || iPrefix == 0xFF, qPrintable(QString::number(iPrefix))); // empty again
        QCOMPARE(m_sim.registerValue(kBaudRegister), 0xFF);   // 19200
        QCOMPARE(rig.window->changes().count(), 0);
    }

    // A reader that answers a write it does not keep: the Write's read-back
    // names the value, says "Write NG", and the value stays marked with what
    // the reader holds. Once the reader keeps it, Write is OK.
    void writeReadBackFindsAValueNotKept()
    {
        WindowRig &rig = connected();
        const int iLanguage = m_sim.registerValue(kLanguageRegister);
        QVERIFY(m_sim.setFault(QStringLiteral("ignore-write=%1").arg(kLanguageRegister)));
        QComboBox *language = rig.combo("cboLanguage");
        showPageOf(rig, language);
        language->setFocus();
        QTest::keyClick(language, Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->changes().count(), 1, kWait);
        rig.click("cmdApply");
        QVERIFY2(rig.logged(QStringLiteral("Write NG")), qPrintable(rig.viewText()));
        QVERIFY2(rig.viewText().contains(QStringLiteral("Read back NG: Language: reader 255, written")),
                 qPrintable(rig.viewText()));
        QCOMPARE(m_sim.registerValue(kLanguageRegister), iLanguage);
        QCOMPARE(rig.window->changes().count(), 1);
        QVERIFY2(rig.child<QWidget>("lblLanguage")->toolTip().contains(QStringLiteral("the reader holds USA")),
                 qPrintable(rig.child<QWidget>("lblLanguage")->toolTip()));

        QVERIFY(m_sim.setFault(QStringLiteral("ignore-write=%1").arg(kLanguageRegister), false));
        rig.click("cmdApply");
        QVERIFY2(rig.messages().constLast() == QStringLiteral("Write OK"), qPrintable(rig.viewText()));
        QVERIFY2(rig.logged(QStringLiteral("Read back OK: the reader holds what was written")), qPrintable(rig.viewText()));
        QCOMPARE(rig.window->changes().count(), 0);
    }

    // Pages restored from the state file never went to this reader: the
    // first AutoScan asks before its read replaces them, and a "no" leaves
    // them and the reader as they were.
    void restoredPagesAskBeforeAutoScan()
    {
        ReaderSettings saved;
        saved.Language = 2;
        saved.CardInfo[0] = {1, QStringLiteral("12345678"), QByteArray("door")};
        QVERIFY(modInfoFile::SaveStateFile(saved, ConvertRows::Of(saved), false));
        WindowRig &rig = window();
        QVERIFY(rig.window->isWindowModified());
        rig.script->bConfirm = false;
        rig.click("cmdAutoScan");
        QCOMPARE(rig.script->questions.size(), 1);
        QVERIFY2(rig.script->questions.constFirst().contains(QStringLiteral("restored")),
                 qPrintable(rig.script->questions.constFirst()));
        QCOMPARE(reads(rig), 0);
        QCOMPARE(rig.child<QListWidget>("lstTable")->count(), 1);
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("Germany"));

        rig.script->bConfirm = true;
        rig.click("cmdAutoScan");
        QCOMPARE(reads(rig), 1);
        QCOMPARE(rig.combo("cboLanguage")->currentText(), QStringLiteral("USA"));
        QVERIFY(!rig.window->isWindowModified());
    }

    // Both overwrite the whole configuration: asked every time, and a "no"
    // writes nothing.
    void overwritingTheReaderAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Default") << "cmdInitialize";
        QTest::newRow("Test EEPROM") << "cmdTest";
    }
    void overwritingTheReaderAsks()
    {
        QFETCH(QString, button);
        WindowRig &rig = connected({"LABCHECK"});
        QVERIFY(m_sim.clearWrites());
        rig.script->bConfirm = false;
        rig.click(qPrintable(button));
        QCOMPARE(rig.script->questions.size(), 1);
        QVERIFY(m_sim.writes().isEmpty());
        QVERIFY(!rig.logged(QStringLiteral("Write Default Info OK")));
        QVERIFY(!rig.logged(QStringLiteral("Test EEPROM NG")));
    }
};

QTEST_MAIN(tst_WindowDesktop)
#include "tst_window_desktop.moc"
