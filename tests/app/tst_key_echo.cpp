// SPDX-License-Identifier: Apache-2.0
// The window's key preview: which keys are echoed into the message view, where
// the focus goes, and what the focused control still does with the key. Keys
// are typed at whatever widget has the focus, as a keyboard would.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/KeyEcho.h"
#include "app/MessageView.h"
#include "controls/TextBoxEx.h"

namespace {

/// A window with one control of each kind the rules tell apart.
struct EchoWindow : QWidget {
    EchoWindow()
    {
        auto *layout = new QVBoxLayout(this);
        // The order here is also the Tab order that the routing rows expect, such as button to
        // check, line to data and combo to tabs. Moving a control changes those results.
        for (QWidget *w : std::initializer_list<QWidget *>{button, check, list, line, data, combo, tabs, view})
            layout->addWidget(w);
        button->setObjectName("button");
        check->setObjectName("check");
        list->setObjectName("list");
        line->setObjectName("line");
        data->setObjectName("data");
        combo->setObjectName("combo");
        // The tab bar gets the name, not the QTabWidget around it, because the bar is the widget
        // that holds the focus and whose name is compared.
        tabs->tabBar()->setObjectName("tabs");
        view->setObjectName("view");
        list->addItems({"first", "second"});
        // Gives Space something visible to do in the list: it ticks the first item, which state()
        // shows as item=1.
        list->item(0)->setFlags(list->item(0)->flags() | Qt::ItemIsUserCheckable);
        list->item(0)->setCheckState(Qt::Unchecked);
        // Space and Down act on the current row. With none set the row would read -1 and not match
        // kUntouched.
        list->setCurrentRow(0);
        combo->addItems({"a", "b"});
        tabs->addTab(new QWidget, "MISC");
        tabs->addTab(new QWidget, "Format");
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }

    /// What the controls hold, in one line.
    QString state() const
    {
        // Booleans print as 0 or 1. The two texts are filled in by one call, so a percent sign in
        // the first can't be taken for the place of the second. Latin-1 maps each byte to one
        // character, so a carriage return or tab in the data box appears as itself.
        return QStringLiteral("clicks=%1 check=%2 item=%3 row=%4 line='%5' data='%6' combo=%7 tab=%8")
            .arg(clicks)
            .arg(check->isChecked())
            .arg(list->item(0)->checkState() == Qt::Checked)
            .arg(list->currentRow())
            .arg(line->text(), QString::fromLatin1(data->Text()))
            .arg(combo->currentIndex())
            .arg(tabs->currentIndex());
    }

    QPushButton *button = new QPushButton("Read");
    QCheckBox *check = new QCheckBox("AutoRead");
    QListWidget *list = new QListWidget;
    QLineEdit *line = new QLineEdit;
    TextBoxEx *data = new TextBoxEx;
    QComboBox *combo = new QComboBox;
    QTabWidget *tabs = new QTabWidget;
    MessageView *view = new MessageView;
    // Declared after the view, whose pointer it takes, and constructed before the constructor body
    // lays out the controls. As a member it is destroyed before the QWidget base deletes the view.
    KeyEcho echo{this, view};
    int clicks = 0;
};

// What state() returns for a new window. The comparison is on the whole string, so a change to the
// format there has to be made here and in the routing rows too.
const QString kUntouched = QStringLiteral("clicks=0 check=0 item=0 row=0 line='' data='' combo=0 tab=0");

// Looks up the focus anew for every key, so a key typed after the focus has moved goes to the new
// widget. Without Shift a letter key types lower case: Key_X gives "x". A failed QVERIFY leaves
// this helper but not the test that called it.
void type(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, mods);
}

// Keeps the character's case, so 'A' is typed as "A".
void type(char ascii)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, ascii);
}

// The view may hold appended text back, so it is flushed before it is read.
QString shown(MessageView *view)
{
    view->flush();
    return view->toPlainText();
}

} // namespace

class tst_KeyEcho : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<EchoWindow> w;

    // Finds the control by object name at any depth, which is how the tab bar inside the tab
    // widget is reached, and waits until it really has the focus.
    void focusOn(const QString &name)
    {
        auto *target = w->findChild<QWidget *>(name);
        QVERIFY(target);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }

private Q_SLOTS:
    // Runs before every test and every data row, so each starts from kUntouched. The window has to
    // be active, or the application has no focus widget and type() fails.
    void init()
    {
        w = std::make_unique<EchoWindow>();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void cleanup() { w.reset(); }

    void typedOnAButtonGoesToTheView()
    {
        focusOn("button");
        // The first letter is both echoed and moves the focus, so the next two keys are typed in
        // the view. That is why Return doesn't click the button and clicks stays 0.
        type('A');
        QCOMPARE(QApplication::focusWidget(), w->view);
        type('B');
        type(Qt::Key_Return);
        // Right after Return the view shows the name of the character without a line break. The
        // break follows a little later, so the next check polls for it.
        QCOMPARE(shown(w->view), QStringLiteral("AB<CR>"));
        QTRY_COMPARE(shown(w->view), QStringLiteral("AB<CR>\n"));
        QCOMPARE(w->state(), kUntouched);
    }

    void routing_data()
    {
        // A row gives the control to start from, the key with its modifiers, the exact text
        // expected in the view (empty when nothing is echoed), the name of the control that then
        // has the focus, and what all the controls hold.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QString>("state");
        // Typed as int to match the column, since test data must have exactly the column's type.
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;

        // Text boxes keep the focus and take the key too.
        QTest::newRow("line edit, letter") << "line" << int(Qt::Key_X) << none << "x" << "line"
                                           << "clicks=0 check=0 item=0 row=0 line='x' data='' combo=0 tab=0";
        // QLineEdit leaves Return unaccepted, so the event goes on to its parent. The echo must
        // not repeat on that second delivery.
        QTest::newRow("line edit, Enter echoed once") << "line" << int(Qt::Key_Return) << none << "<CR>" << "line"
                                                      << kUntouched;
        QTest::newRow("data box, letter") << "data" << int(Qt::Key_X) << none << "x" << "data"
                                          << "clicks=0 check=0 item=0 row=0 line='' data='x' combo=0 tab=0";
        QTest::newRow("data box, Enter") << "data" << int(Qt::Key_Return) << none << "<CR>" << "data"
                                         << "clicks=0 check=0 item=0 row=0 line='' data='\r' combo=0 tab=0";
        // Ctrl with a letter is the letter's code less 64: A is 65, giving 1, which is shown as
        // <SOH>.
        QTest::newRow("line edit, Ctrl+A") << "line" << int(Qt::Key_A) << ctrl << "<SOH>" << "line" << kUntouched;

        // Space, Enter and Tab work buttons, check boxes and lists.
        QTest::newRow("button, Space") << "button" << int(Qt::Key_Space) << none << "" << "button"
                                       << "clicks=1 check=0 item=0 row=0 line='' data='' combo=0 tab=0";
        QTest::newRow("button, Enter") << "button" << int(Qt::Key_Return) << none << "" << "button"
                                       << "clicks=1 check=0 item=0 row=0 line='' data='' combo=0 tab=0";
        QTest::newRow("button, Tab") << "button" << int(Qt::Key_Tab) << none << "" << "check" << kUntouched;
        QTest::newRow("check box, Space") << "check" << int(Qt::Key_Space) << none << "" << "check"
                                          << "clicks=0 check=1 item=0 row=0 line='' data='' combo=0 tab=0";
        QTest::newRow("list, Space") << "list" << int(Qt::Key_Space) << none << "" << "list"
                                     << "clicks=0 check=0 item=1 row=0 line='' data='' combo=0 tab=0";

        // Tab and Shift+Tab move on, unechoed; in a data text box Tab is a
        // character of the string, and Ctrl+Tab moves on.
        QTest::newRow("combo, Tab") << "combo" << int(Qt::Key_Tab) << none << "" << "tabs" << kUntouched;
        // Qt delivers Shift+Tab as Key_Backtab with Shift still set.
        QTest::newRow("view, Shift+Tab") << "view" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << ""
                                         << "tabs" << kUntouched;
        QTest::newRow("data box, Tab") << "data" << int(Qt::Key_Tab) << none << "<TAB>" << "data"
                                       << "clicks=0 check=0 item=0 row=0 line='' data='\t' combo=0 tab=0";
        QTest::newRow("data box, Ctrl+Tab") << "data" << int(Qt::Key_Tab) << ctrl << "" << "combo" << kUntouched;
        QTest::newRow("line edit, Tab") << "line" << int(Qt::Key_Tab) << none << "" << "data" << kUntouched;

        // Anything else typed elsewhere goes no further than the view.
        QTest::newRow("button, Ctrl+B") << "button" << int(Qt::Key_B) << ctrl << "<STX>" << "view" << kUntouched;
        // Left to itself, the list would search for the letter and jump to "second". Row 0 in the
        // expected state shows that it did not get the key.
        QTest::newRow("list, letter") << "list" << int(Qt::Key_S) << none << "s" << "view" << kUntouched;
        // The same for the combo box, where "b" would select the second entry and give combo=1.
        QTest::newRow("combo, letter") << "combo" << int(Qt::Key_B) << none << "b" << "view" << kUntouched;
        QTest::newRow("combo, Space") << "combo" << int(Qt::Key_Space) << none << " " << "view" << kUntouched;
        QTest::newRow("tab strip, letter") << "tabs" << int(Qt::Key_F) << none << "f" << "view" << kUntouched;
        QTest::newRow("view, Enter") << "view" << int(Qt::Key_Return) << none << "<CR>" << "view" << kUntouched;
        QTest::newRow("view, Ctrl+C") << "view" << int(Qt::Key_C) << ctrl << "<ETX>" << "view" << kUntouched;
        // Backspace is shown by name, and nothing is erased from the view.
        QTest::newRow("view, Backspace") << "view" << int(Qt::Key_Backspace) << none << "<BS>" << "view"
                                         << kUntouched;

        // Keys that type nothing stay with their control.
        QTest::newRow("list, Down") << "list" << int(Qt::Key_Down) << none << "" << "list"
                                    << "clicks=0 check=0 item=0 row=1 line='' data='' combo=0 tab=0";
        QTest::newRow("tab strip, Right") << "tabs" << int(Qt::Key_Right) << none << "" << "tabs"
                                          << "clicks=0 check=0 item=0 row=0 line='' data='' combo=0 tab=1";
    }
    void routing()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, echo);
        QFETCH(QString, focusAfter);
        QFETCH(QString, state);
        focusOn(focus);
        type(Qt::Key(key), Qt::KeyboardModifiers(mods));
        // None of these checks waits, so the echo, the focus change and the control's own action
        // must all be done when the key click returns.
        QCOMPARE(shown(w->view), echo);
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
        QCOMPARE(w->state(), state);
    }

    void textInTheViewIsNeverTyped()
    {
        focusOn("view");
        w->view->ShowMsg(QStringLiteral("Write OK"));
        // Taken from the view rather than spelled out, so the check doesn't depend on how ShowMsg
        // lays out its line. Backspace must leave both this text and the "q" in place.
        const QString before = shown(w->view);
        for (Qt::Key key : {Qt::Key_Q, Qt::Key_Backspace, Qt::Key_Return})
            type(key);
        QCOMPARE(shown(w->view), before + QStringLiteral("q<BS><CR>"));
    }

    void controlCharactersFireNoShortcut()
    {
        // Ctrl+S adds 1 and F1 adds 100, so the total tells which shortcut fired: 100 at the end
        // means F1 once and Ctrl+S not at all.
        int fired = 0;
        QShortcut save(QKeySequence(QStringLiteral("Ctrl+S")), w.get());
        QShortcut help(QKeySequence(Qt::Key_F1), w.get());
        connect(&save, &QShortcut::activated, [&] { ++fired; });
        connect(&help, &QShortcut::activated, [&] { fired += 100; });
        focusOn("line");
        type(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fired, 0);
        // S is 83, and 83 less 64 is 19, shown as <DC3>.
        QCOMPARE(shown(w->view), QStringLiteral("<DC3>"));
        // Keys that type no character are not the reader's.
        type(Qt::Key_F1);
        QCOMPARE(fired, 100);
    }

    void dialogsAreLeftAlone()
    {
        // A child of the window but a window of its own, so its keys must reach the field without
        // an echo. Being on the stack, it is destroyed before cleanup() deletes its parent and so
        // isn't deleted twice.
        QDialog dialog(w.get());
        auto *field = new QLineEdit(&dialog);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        type(Qt::Key_X);
        type(Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("x"));
        QCOMPARE(shown(w->view), QString());
    }
};

QTEST_MAIN(tst_KeyEcho)
#include "tst_key_echo.moc"
