// SPDX-License-Identifier: Apache-2.0
// The window on a real X server (run under xvfb-run, platform xcb), against
// the simulated reader: driven by mouse and keys as a person would, its
// widget states read back, and a screenshot of each state saved for people to
// look at (in the build folder, "screenshots"): every page before and after
// AutoScan, a register-by-register read with its progress bar, an edit with
// its marks, and "Missing Device" with the reason a port would not open.
//
// The last one needs a port the user may not open: a device only root may
// use, and the window run as another user. It runs only as root.
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "SimReaderProcess.h"
#include "WindowRig.h"
#include "app/ChangeTracker.h"
#include "app/Contrast.h"
#include "app/MessageView.h"

namespace {
constexpr int kWait = 30000; // wide: a paced reader, small CI machines, sanitizers
const char kAsUserVariable[] = "BRIX_SCREEN_AS_USER";
const char kScaledVariable[] = "BRIX_SCREEN_SCALED"; // the run at QT_SCALE_FACTOR=2

QString ScreenshotDir()
{
    const QString dir = qEnvironmentVariable("BRIX_SCREENSHOT_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots") : dir;
}

// The page names as files: "MISC" -> "misc", "ID Filter" -> "id-filter".
QString FileWord(const QString &caption)
{
    return caption.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

bool OnWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

bool Save(const QPixmap &pixmap, const QString &name)
{
    if (OnWayland())
        return true; // a Wayland client may not read the screen: the run on X takes the pictures
    QDir().mkpath(ScreenshotDir());
    const QString path = QDir(ScreenshotDir()).filePath(name + QStringLiteral(".png"));
    if (pixmap.isNull() || !pixmap.save(path))
        return false;
    qInfo("screenshot %s", qPrintable(path));
    return true;
}

// What is on the screen where the widgets are, so that a message box over
// the window shows with it.
QPixmap GrabScreenArea(std::initializer_list<const QWidget *> widgets)
{
    QRect area;
    for (const QWidget *w : widgets)
        area |= w->frameGeometry();
    QScreen *screen = QGuiApplication::primaryScreen();
    area &= screen->geometry();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// Lets the window paint what it was just told to show.
void SettleAndPaint(QWidget *window)
{
    window->repaint();
    QTest::qWait(100);
}

void ClickTab(QTabWidget *tabs, int index)
{
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

QString Plain(const QString &caption)
{
    return QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed();
}

// The captions and choices that do not fit their controls, on the page shown.
QStringList Clipped(QWidget *window)
{
    QStringList clipped;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        const bool bCaption = (label && !label->text().isEmpty() && !label->wordWrap())
            || qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w);
        const QSize need = w->minimumSizeHint();
        if (bCaption && (w->width() < need.width() || w->height() < need.height()))
            clipped << QStringLiteral("%1 %2x%3 < %4x%5").arg(w->objectName()).arg(w->width()).arg(w->height())
                           .arg(need.width()).arg(need.height());
    }
    return clipped;
}

void ClickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}
} // namespace

class tst_WindowScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SimReaderProcess m_sim;
    std::unique_ptr<WindowRig> m_rig;

    WindowRig &window(const QStringList &arguments = {})
    {
        m_rig = std::make_unique<WindowRig>(arguments);
        m_rig->window->resize(m_rig->window->sizeHint().expandedTo(QSize(760, 600)));
        m_rig->window->move(0, 0);
        m_rig->window->activateWindow();
        if (!QTest::qWaitForWindowExposed(m_rig->window.get()))
            qWarning("the window was not shown");
        return *m_rig;
    }
    WindowRig &connected(const QStringList &arguments = {})
    {
        WindowRig &rig = window(arguments);
        rig.autoScan();
        return rig;
    }
    // Every page in turn, chosen by a click on its tab.
    void grabEveryPage(WindowRig &rig, const QString &state)
    {
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        for (int i = 0; i < tabs->count(); ++i) {
            ClickTab(tabs, i);
            QCOMPARE(tabs->currentIndex(), i);
            SettleAndPaint(rig.window.get());
            const QString name = QStringLiteral("page-%1-%2").arg(FileWord(tabs->tabText(i)), state);
            QVERIFY2(Save(rig.window->screen()->grabWindow(rig.window->winId()), name), qPrintable(name));
        }
        ClickTab(tabs, 0);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") && !OnWayland())
            QSKIP("needs a display server: run it under xvfb-test (X) or weston-test (Wayland)");
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
        if (qEnvironmentVariableIsSet(kAsUserVariable))
            return; // the run as another user starts its own reader
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        qputenv("PLEXIO_SIM", QFile::encodeName(m_dir.filePath("none.sock"))); // no HID device
        // Paced like a real reader, so that a read lasts long enough to be seen.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
        SimReaderProcess::exposePorts({&m_sim});
    }

    void cleanup() { m_rig.reset(); }

    void pagesBeforeAndAfterAutoScan()
    {
        WindowRig &rig = window();
        QVERIFY(!rig.child<QWidget>("cmdShowBrix7")->isEnabled());
        QVERIFY(rig.child<QLabel>("labProduct")->text().isEmpty());
        grabEveryPage(rig, QStringLiteral("unconnected"));

        rig.click("cmdAutoScan");
        QCOMPARE(rig.child<QLabel>("labProduct")->text(), QStringLiteral("Brix7"));
        QVERIFY(rig.child<QLabel>("labPort")->text().startsWith(QStringLiteral("COM1")));
        for (const char *name : {"cmdShowBrix7", "cmdApply", "cmdInitialize", "cmdReadCardInfo"})
            QVERIFY2(rig.child<QWidget>(name)->isEnabled(), name);
        QVERIFY(rig.script->warnings.isEmpty());
        grabEveryPage(rig, QStringLiteral("connected"));
    }

    // The shot is taken from inside the read, while the engine waits for the
    // reader and the window keeps painting.
    void registerReadShowsProgress()
    {
        WindowRig &rig = connected({"LABCHECK"});
        auto *quick = rig.child<QCheckBox>("chkQuickMode");
        ClickBox(quick);
        QVERIFY(!quick->isChecked());
        auto *bar = rig.child<QProgressBar>("barProgress");
        auto *cancel = rig.child<QPushButton>("cmdCancel");
        QVERIFY(!bar->isVisible());

        int iSeenValue = -1;
        bool bCancelEnabled = false;
        bool bReadEnabled = true;
        bool bSaved = false;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!bar->isVisible() || bar->maximum() == 0 || bar->value() < bar->maximum() / 3)
                return;
            watch.stop();
            iSeenValue = bar->value();
            bCancelEnabled = cancel->isEnabled();
            bReadEnabled = rig.child<QWidget>("cmdShowBrix7")->isEnabled();
            SettleAndPaint(rig.window.get());
            bSaved = Save(rig.window->screen()->grabWindow(rig.window->winId()), QStringLiteral("read-progress"));
        });
        // The bar follows the registers: never back, at most one field (16
        // registers) at a time, and the convert table, most of the registers,
        // is most of the bar.
        QList<int> values;
        int iAtTable = -1;
        const auto follow = connect(bar, &QProgressBar::valueChanged, this, [&](int iValue) {
            if (bar->maximum() > 0)
                values << iValue;
            if (iAtTable < 0 && rig.viewText().contains(QStringLiteral("GetCardInfo...")))
                iAtTable = iValue;
        });
        watch.start();
        rig.click("cmdShowBrix7");
        watch.stop();
        disconnect(follow);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] >= values[i - 1] && values[i] - values[i - 1] <= 16,
                     qPrintable(QStringLiteral("%1 after %2").arg(values[i]).arg(values[i - 1])));
        QVERIFY(values.size() > 50); // 71 reports of 468 registers
        QVERIFY2(iAtTable >= 0 && iAtTable < bar->maximum() / 4, qPrintable(QString::number(iAtTable)));

        QVERIFY2(iSeenValue > 0, "the progress bar never moved during the read");
        QVERIFY(bCancelEnabled);
        QVERIFY(!bReadEnabled);
        QVERIFY(bSaved);
        QVERIFY(rig.logged(QStringLiteral("Get Device Information OK")));
        QVERIFY(!bar->isVisible());
        QVERIFY(!cancel->isVisible());
    }

    // The baud rate changed with the arrow keys, a switch on another page
    // with the mouse: both marked, their pages' tabs too, and the count.
    void editsAreMarked()
    {
        WindowRig &rig = connected();
        QVERIFY(!rig.window->isWindowModified());
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        auto *label = rig.child<QLabel>("lblBaudRate");
        const QColor plain = label->palette().color(QPalette::WindowText);

        QComboBox *baud = rig.combo("cboBaudRate");
        baud->setFocus();
        QTest::keyClick(baud, Qt::Key_Up);
        QCOMPARE(baud->currentText(), QStringLiteral("14400"));
        ClickTab(tabs, 2);
        ClickBox(rig.child<QCheckBox>("chkCardType"));

        QTRY_COMPARE_WITH_TIMEOUT(rig.child<QLabel>("labUnwritten")->text(), QStringLiteral("2 changes not written"),
                                  kWait);
        QVERIFY(rig.window->isWindowModified());
        QVERIFY(label->palette().color(QPalette::WindowText) != plain);
        QVERIFY(rig.window->changes().hasDot(tabs, 0));
        QVERIFY(!rig.window->changes().hasDot(tabs, 1));
        QVERIFY(rig.window->changes().hasDot(tabs, 2));
        QCOMPARE(tabs->tabText(0), QStringLiteral("MISC"));
        ClickTab(tabs, 0);
        SettleAndPaint(rig.window.get());
        QVERIFY(Save(rig.window->screen()->grabWindow(rig.window->winId()), QStringLiteral("edit-marks")));

        rig.click("cmdApply");
        QVERIFY(rig.logged(QStringLiteral("Write OK")));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->isWindowModified(), kWait);
        QVERIFY(rig.child<QLabel>("labUnwritten")->text().isEmpty());
        QVERIFY(!rig.window->changes().hasDot(tabs, 0));
    }

    // The first change's count and tab dot, and the EEPROM test's caption
    // swap, move no control of the button column and no page.
    void layoutHoldsStill()
    {
        WindowRig &rig = connected({"LABCHECK"});
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        const auto geometry = [&] {
            QStringList rects;
            for (const char *name : {"cmdAutoScan", "cmdShowBrix7", "cmdApply", "labUnwritten", "cmdInitialize",
                                     "cmdTest", "cmdOpen", "cmdSave", "cmdAbout", "cmdExit", "SSTab1"}) {
                const QWidget *w = rig.child<QWidget>(name);
                const QRect r(w->mapTo(rig.window.get(), QPoint(0, 0)), w->size());
                rects << QStringLiteral("%1 %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
            const QRect page(tabs->currentWidget()->mapTo(rig.window.get(), QPoint(0, 0)), tabs->currentWidget()->size());
            rects << QStringLiteral("page %1,%2 %3x%4").arg(page.x()).arg(page.y()).arg(page.width()).arg(page.height());
            return rects;
        };
        SettleAndPaint(rig.window.get());
        const QStringList before = geometry();

        QComboBox *baud = rig.combo("cboBaudRate");
        baud->setFocus();
        QTest::keyClick(baud, Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(rig.child<QLabel>("labUnwritten")->text(), QStringLiteral("1 change not written"),
                                  kWait);
        QVERIFY(rig.window->changes().hasDot(tabs, 0));
        SettleAndPaint(rig.window.get());
        QCOMPARE(geometry(), before);

        // While the test runs its button says "Cancel"; pressed, the test stops.
        auto *test = rig.child<QPushButton>("cmdTest");
        QStringList during;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (Caption(test) != QLatin1String("Cancel"))
                return;
            watch.stop();
            SettleAndPaint(rig.window.get());
            during = geometry();
            QTest::mouseClick(test, Qt::LeftButton);
        });
        watch.start();
        rig.click("cmdTest");
        watch.stop();
        QVERIFY2(rig.logged(QStringLiteral("Test EEPROM NG")), qPrintable(rig.viewText()));
        QCOMPARE(during, before);
        SettleAndPaint(rig.window.get());
        QCOMPARE(geometry(), before);
    }

    // Walked page by page as a screen reader sees the window: every control
    // a person can reach has a name of its own, and a marked one says so.
    void everyControlIsNamed()
    {
        WindowRig &rig = connected({"LABCHECK"});
        QStringList unnamed;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            if (!node || node->state().invisible)
                return;
            auto *widget = qobject_cast<QWidget *>(node->object());
            const bool bReachable = widget && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()
                && !qobject_cast<QTabWidget *>(widget) && widget->window() == rig.window.get();
            const QString name = node->text(QAccessible::Name);
            if (bReachable && (name.isEmpty() || name == widget->objectName()))
                unnamed << QStringLiteral("%1 (%2)").arg(widget->objectName(), widget->metaObject()->className());
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        auto *filters = rig.child<QTabWidget>("SSTab2");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (int j = 0; j < (i == 1 ? filters->count() : 1); ++j) {
                filters->setCurrentIndex(j);
                QTest::qWait(20);
                walk(QAccessible::queryAccessibleInterface(rig.window.get()));
            }
        }
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        tabs->setCurrentIndex(0);
        QComboBox *baud = rig.combo("cboBaudRate");
        baud->setFocus();
        QTest::keyClick(baud, Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::queryAccessibleInterface(baud)
                                     ->text(QAccessible::Description)
                                     .startsWith(QStringLiteral("Not written to the reader")),
                                 kWait);
        // Here a choice's accessible name is its value; its label's text is
        // its own name, and the label is its buddy.
        QCOMPARE(baud->accessibleName(), Plain(rig.child<QLabel>("lblBaudRate")->text()));
        QCOMPARE(rig.child<QLabel>("lblBaudRate")->buddy(), baud);
    }

    // At its smallest size every caption and choice fits its control, on
    // every page; at a scale of 2 too (a run of its own: the scale is set
    // before the program starts).
    void nothingIsClipped()
    {
        const bool bScaled = qEnvironmentVariableIsSet(kScaledVariable);
        WindowRig &rig = connected({"LABCHECK"});
        rig.window->resize(1, 1); // the layouts' minimum
        auto *tabs = rig.child<QTabWidget>("SSTab1");
        QStringList clipped;
        for (int i = 0; i < tabs->count(); ++i) {
            ClickTab(tabs, i);
            SettleAndPaint(rig.window.get());
            clipped << Clipped(rig.window.get());
        }
        clipped.removeDuplicates();
        QCOMPARE(clipped, QStringList());
        ClickTab(tabs, 3);
        SettleAndPaint(rig.window.get());
        QVERIFY(Save(rig.window->screen()->grabWindow(rig.window->winId()),
                     bScaled ? QStringLiteral("scale-2") : QStringLiteral("smallest")));
        if (bScaled)
            return;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScaledVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"nothingIsClipped"});
        QVERIFY2(child.waitForFinished(kWait * 4), "the window at scale 2 did not finish");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // A dark palette: the window and its log in readable colours.
    void darkPalette()
    {
        const QPalette light = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 45));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        dark.setColor(QPalette::Button, QColor(60, 60, 60));
        dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(dark);
        {
            WindowRig &rig = connected();
            QComboBox *baud = rig.combo("cboBaudRate");
            baud->setFocus();
            QTest::keyClick(baud, Qt::Key_Up);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.child<QLabel>("labUnwritten")->text().isEmpty(), kWait);
            auto *view = rig.child<MessageView>("txtView");
            view->flush();
            const QColor base = view->palette().color(QPalette::Base);
            for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QColor c = it.fragment().charFormat().foreground().color();
                    QVERIFY2(Contrast::Ratio(c, base) >= Contrast::kMinimumRatio, qPrintable(c.name()));
                }
            }
            auto *label = rig.child<QLabel>("lblBaudRate");
            const QColor ink = label->palette().color(QPalette::WindowText);
            const QColor paper = label->palette().color(QPalette::Window);
            QVERIFY2(Contrast::Ratio(ink, paper) >= Contrast::kMinimumRatio,
                     qPrintable(ink.name() + QLatin1Char('/') + paper.name()));
            SettleAndPaint(rig.window.get());
            const bool bSaved = Save(rig.window->screen()->grabWindow(rig.window->winId()), QStringLiteral("dark"));
            m_rig.reset();
            QVERIFY(bSaved);
        }
        QApplication::setPalette(light);
    }

    void missingDeviceWithPermissionHint()
    {
        if (qEnvironmentVariableIsSet(kAsUserVariable)) {
            missingDeviceAsThisUser();
            return;
        }
        if (geteuid() != 0)
            QSKIP("needs root: a device only root may open, and the window run as another user");
        if (OnWayland())
            QSKIP("the run as another user is made on X");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        runAsAnotherUser(setpriv);
    }

private:
    // The reader's port is root's alone; the other user's window is started
    // with a copy of the X server's key it may read, and folders it may write.
    void runAsAnotherUser(const QString &setpriv)
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        QVERIFY(QFile::setPermissions(sim.portPath(), QFile::ReadOwner | QFile::WriteOwner));
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString xauth = env.value(QStringLiteral("XAUTHORITY"));
        if (!xauth.isEmpty()) {
            const QString copy = shared.filePath(QStringLiteral("Xauthority"));
            QVERIFY(QFile::copy(xauth, copy));
            QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup));
            env.insert(QStringLiteral("XAUTHORITY"), copy);
        }
        env.insert(QString::fromLatin1(kAsUserVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("BRIX_SERIAL_PORTS"), QStringLiteral("COM1=") + sim.portPath());
        env.insert(QStringLiteral("BRIX_SCREENSHOT_DIR"), shared.path());
        env.insert(QStringLiteral("HOME"), shared.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), shared.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PLEXIO_SIM"), shared.filePath(QStringLiteral("none.sock")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              QCoreApplication::applicationFilePath(), "missingDeviceWithPermissionHint"});
        QVERIFY2(child.waitForFinished(kWait * 2), "the window run as another user did not finish");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString shot = QStringLiteral("missing-device.png");
        QFile::remove(QDir(ScreenshotDir()).filePath(shot));
        QDir().mkpath(ScreenshotDir());
        QVERIFY(QFile::copy(QDir(shared.path()).filePath(shot), QDir(ScreenshotDir()).filePath(shot)));
        qInfo("screenshot %s", qPrintable(QDir(ScreenshotDir()).filePath(shot)));
    }

    // The real message box, answered with the Enter key once it is seen.
    void missingDeviceAsThisUser()
    {
        QVERIFY2(geteuid() != 0, "meant to run as another user than root");
        frmMain window;
        window.resize(window.sizeHint().expandedTo(QSize(760, 600)));
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString szText;
        QString szTitle;
        bool bSaved = false;
        bool bIdleBehindDialog = false;
        QTimer watch;
        watch.setInterval(100);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            watch.stop();
            szText = box->text();
            szTitle = box->windowTitle();
            SettleAndPaint(box);
            // The scan is over: the window behind the dialog shows no progress.
            bIdleBehindDialog = !window.busy();
            bSaved = Save(GrabScreenArea({&window, box}), QStringLiteral("missing-device"));
            QTest::keyClick(box, Qt::Key_Return);
        });
        watch.start();
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("cmdAutoScan")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), kWait);
        watch.stop();

        QCOMPARE(szTitle, QStringLiteral("Brix Dual Setup"));
        QCOMPARE(szText.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Missing Device"));
        QVERIFY(bIdleBehindDialog);
        QVERIFY2(szText.contains(QStringLiteral("COM1")) && szText.contains(QStringLiteral("permission denied")),
                 qPrintable(szText));
        QVERIFY2(szText.contains(QStringLiteral("ask an administrator")), qPrintable(szText));
        QVERIFY(bSaved);
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("cmdShowBrix7"))->isEnabled());
    }
};

QTEST_MAIN(tst_WindowScreen)
#include "tst_window_screen.moc"
