// SPDX-License-Identifier: Apache-2.0
// The convert-table editor on real widgets driven by keys and clicks: when
// "Add", "Modify" and "Remove" may act, what they do to the list, and how rows
// and card reads fill the editor.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "controls/ConvertTableEditor.h"

namespace {

// Builds convert-table rows, loads them into an editor laid over real widgets, and checks which
// buttons the editor enables and what a click does to the list. A test makes its own page, brings
// the entry to a state by typing, clicking a row or simulating a card read, then compares the
// buttons, the rows and the count of change signals. Type and ID together form the key that
// decides whether an entry is new, a duplicate or the selected row itself. The signal spy starts
// after the first fill, so its count covers only what the test does.
ConvertRow Row(const char *tag, const QString &szID, const QString &szOutput, bool bChecked = true)
{
    return {ConvertTableEditor::RowText(QLatin1String(tag), szID, szOutput), bChecked};
}

/// The page's widgets in a window, and the editor over them.
struct Page {
    QWidget window;
    QListWidget *lstTable = new QListWidget;
    QComboBox *cboCardType = new QComboBox;
    QLineEdit *txtOutputID = new QLineEdit;
    QLineEdit *txtOutputString = new QLineEdit;
    QCheckBox *chkEnabled = new QCheckBox(QStringLiteral("Card ID"));
    QPushButton *cmdAddOutput = new QPushButton(QStringLiteral("Add"));
    QPushButton *cmdEditOutput = new QPushButton(QStringLiteral("Modify"));
    QPushButton *cmdRemove = new QPushButton(QStringLiteral("Remove"));
    QLabel *labProblem = new QLabel;
    UpdateCounter counter;
    // Members are destroyed in reverse order: the spy, then the editor, then the counter and the
    // window. Keep the editor below the counter and the window, because it was given pointers to
    // the counter and to the window's children.
    std::unique_ptr<ConvertTableEditor> editor;
    std::unique_ptr<QSignalSpy> changed;

    explicit Page(const QVector<ConvertRow> &rows = {})
    {
        auto *layout = new QVBoxLayout(&window);
        // Adding a widget to the window's layout makes the window its parent, and so the owner
        // that deletes it. A widget left out of this list would leak and would not be shown for
        // clicks.
        for (QWidget *w : std::initializer_list<QWidget *>{lstTable, cboCardType, txtOutputID, labProblem,
                                                           txtOutputString, chkEnabled, cmdAddOutput,
                                                           cmdEditOutput, cmdRemove})
            layout->addWidget(w);
        editor = std::make_unique<ConvertTableEditor>(
            ConvertTableEditor::Widgets{lstTable, cboCardType, txtOutputID, txtOutputString, chkEnabled,
                                        cmdAddOutput, cmdEditOutput, cmdRemove, labProblem},
            &counter);
        editor->setRows(rows);
        window.resize(400, 600);
        window.show();
        // Created after setRows, so that loading the starting rows cannot add to the count.
        changed = std::make_unique<QSignalSpy>(editor.get(), &ConvertTableEditor::settingsChanged);
    }

    void ClickRow(int i)
    {
        // The item's rectangle is in viewport coordinates, so the click goes to the viewport and
        // not to the list itself. The window must already be shown, as the constructor does, for
        // the item to have a place.
        const QRect rc = lstTable->visualItemRect(lstTable->item(i));
        QTest::mouseClick(lstTable->viewport(), Qt::LeftButton, Qt::NoModifier, rc.center());
    }
    static void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    static void Retype(QLineEdit *box, const QString &szText)
    {
        // Keys are used instead of setText because only user editing emits textEdited and passes
        // through the input checks. With an empty text the box simply stays cleared.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, szText);
    }
    void Edit(int iType, const QString &szID, const QString &szOutput)
    {
        // The type must be set before the ID is typed, since it limits how many digits the box
        // takes. Typing 04a1b2c3d4e5f6 while Mifare 1K is selected would stop after 8 digits.
        cboCardType->setCurrentIndex(iType);
        Retype(txtOutputID, szID);
        Retype(txtOutputString, szOutput);
    }
};

QVector<ConvertRow> ThreeRows()
{
    // One ID each of 8, 14 and 10 digits, so that the ID shown after a removal tells which row is
    // selected. The remove test relies on this order.
    return {Row("[1K ]", "11111111", "one"), Row("[UL ]", "22222222222222", "two", false),
            Row("[EM ]", "3333333333", "three")};
}

} // namespace

class tst_ConvertTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsEmptyWithMifare1K()
    {
        Page p;
        QCOMPARE(p.cboCardType->count(), 5);
        QCOMPARE(p.cboCardType->currentText(), QStringLiteral("Mifare 1K"));
        QCOMPARE(p.cboCardType->itemText(4), QStringLiteral("EM125K"));
        // The number an item carries is not its index: index 4 carries 5, the number ShowCardRead
        // takes for this type.
        QCOMPARE(p.cboCardType->itemData(4, Qt::UserRole).toInt(), 5);
        // ByteLen counts hex digits here, so a 4-byte ID gives 8.
        QCOMPARE(p.editor->IDFormatter().ByteLen(), 8);
        QVERIFY(!p.cmdAddOutput->isEnabled());
        QVERIFY(!p.cmdEditOutput->isEnabled());
        QVERIFY(!p.cmdRemove->isEnabled());
    }

    void cardTypeSetsTheIDLength_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("digits");
        QTest::newRow("Mifare 1K") << 0 << 8;
        QTest::newRow("Mifare 4K") << 1 << 8;
        QTest::newRow("UltraLight") << 2 << 14;
        QTest::newRow("DESFire") << 3 << 14;
        QTest::newRow("EM125K") << 4 << 10;
        // Without a type no digit is accepted at all.
        QTest::newRow("none") << -1 << 0;
    }
    void cardTypeSetsTheIDLength()
    {
        QFETCH(int, index);
        QFETCH(int, digits);
        Page p;
        p.cboCardType->setCurrentIndex(index);
        QCOMPARE(p.editor->IDFormatter().ByteLen(), digits);
        QCOMPARE(p.txtOutputID->maxLength(), 14); // room for any ID that is read or loaded
        // Sixteen digits are more than any type takes, so the final length is the type's own
        // limit. The box's maxLength is 14 throughout and cannot be what stops the typing at 8 or
        // 10.
        QTest::keyClicks(p.txtOutputID, QStringLiteral("0123456789ABCDEF"));
        QCOMPARE(p.txtOutputID->text().length(), digits);
    }

    void cardTypeFollowsTheKeyboard()
    {
        Page p;
        // The first step reaches Mifare 4K, which also has 8 digits; only the second, to
        // UltraLight, changes the length.
        QTest::keyClick(p.cboCardType, Qt::Key_Down);
        QCOMPARE(p.editor->IDFormatter().ByteLen(), 8);
        QTest::keyClick(p.cboCardType, Qt::Key_Down);
        QCOMPARE(p.editor->IDFormatter().ByteLen(), 14);
    }

    void add_data()
    {
        QTest::addColumn<QVector<ConvertRow>>("rows");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("complete") << QVector<ConvertRow>{} << 0 << "12345678" << "out" << true;
        QTest::newRow("7 of 8 digits") << QVector<ConvertRow>{} << 0 << "1234567" << "out" << false;
        QTest::newRow("no output") << QVector<ConvertRow>{} << 0 << "12345678" << "" << false;
        QTest::newRow("EM125K, 10 digits") << QVector<ConvertRow>{} << 4 << "1234567890" << "out" << true;
        QTest::newRow("same ID, other type")
            << QVector<ConvertRow>{Row("[1K ]", "ABCDEF12", "x")} << 1 << "ABCDEF12" << "out" << true;
        QTest::newRow("same type and ID")
            << QVector<ConvertRow>{Row("[1K ]", "ABCDEF12", "x")} << 0 << "ABCDEF12" << "out" << false;
        QTest::newRow("same ID in lower case in the list")
            << QVector<ConvertRow>{Row("[1K ]", "abcdef12", "x")} << 0 << "ABCDEF12" << "out" << false;
        QTest::newRow("same ID typed in lower case")
            << QVector<ConvertRow>{Row("[1K ]", "ABCDEF12", "x")} << 0 << "abcdef12" << "out" << false;
        QVector<ConvertRow> full;
        // The IDs run from 0000000000 to 0000000015 under EM125K. The entry tried against them is
        // complete and matches none, so only the number of rows can refuse it.
        for (int i = 0; i < 16; ++i)
            full.append(Row("[EM ]", QString::number(i).rightJustified(10, QLatin1Char('0')), "x"));
        QTest::newRow("16 rows") << full << 0 << "12345678" << "out" << false;
    }
    void add()
    {
        QFETCH(QVector<ConvertRow>, rows);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QString, output);
        QFETCH(bool, canAdd);
        Page p(rows);
        p.Edit(type, id, output);
        QCOMPARE(p.cmdAddOutput->isEnabled(), canAdd);
        // A click on a disabled button does nothing, so the refused rows must leave both the list
        // and the signal count unchanged.
        Page::Click(p.cmdAddOutput);
        QCOMPARE(p.lstTable->count(), rows.size() + (canAdd ? 1 : 0));
        QCOMPARE(p.changed->count(), canAdd ? 1 : 0);
    }

    void addAppendsTheEditedRow()
    {
        Page p({Row("[1K ]", "11111111", "one")});
        p.Edit(2, QStringLiteral("04a1b2c3d4e5f6"), QStringLiteral("Hello"));
        // The box starts ticked, so one Space clears it, and the new row is expected unchecked.
        QTest::keyClick(p.chkEnabled, Qt::Key_Space);
        Page::Click(p.cmdAddOutput);
        // The ID was typed in lower case and is stored in upper case.
        QCOMPARE(p.editor->rows().value(1), ConvertRow({"[UL ] 04A1B2C3D4E5F6 Hello", false}));
        QVERIFY(!p.cmdAddOutput->isEnabled()); // the row is there now
    }

    void modify_data()
    {
        // Row 0 clicked, then one change in the editor.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("canModify");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("check box") << "check" << true;
        // Modify depends on whether the entry differs from its row, not on whether something was
        // touched: two toggles restore the row's state.
        QTest::newRow("check box and back") << "check twice" << false;
        QTest::newRow("output string") << "output" << true;
        // 22222222 under the same type is the key of row 1, so accepting it for row 0 would put
        // one key in the list twice.
        QTest::newRow("ID of another row") << "other ID" << false;
        QTest::newRow("new ID") << "new ID" << true;
        QTest::newRow("ID incomplete") << "short ID" << false;
        QTest::newRow("no output") << "no output" << false;
    }
    void modify()
    {
        QFETCH(QString, change);
        QFETCH(bool, canModify);
        Page p({Row("[1K ]", "11111111", "one"), Row("[1K ]", "22222222", "two")});
        p.ClickRow(0);
        QCOMPARE(p.txtOutputID->text(), QStringLiteral("11111111"));
        QCOMPARE(p.txtOutputString->text(), QStringLiteral("one"));
        QVERIFY(p.cmdRemove->isEnabled());
        if (change.startsWith(QLatin1String("check")))
            QTest::keyClick(p.chkEnabled, Qt::Key_Space);
        // This name also begins with "check", so the step above has already pressed Space once and
        // this is the second press.
        if (change == QLatin1String("check twice"))
            QTest::keyClick(p.chkEnabled, Qt::Key_Space);
        if (change == QLatin1String("output"))
            QTest::keyClicks(p.txtOutputString, QStringLiteral("!"));
        if (change == QLatin1String("no output"))
            Page::Retype(p.txtOutputString, QString());
        if (change == QLatin1String("other ID"))
            Page::Retype(p.txtOutputID, QStringLiteral("22222222"));
        if (change == QLatin1String("new ID"))
            Page::Retype(p.txtOutputID, QStringLiteral("33333333"));
        // Leaves 1111111, which is 7 of the 8 digits needed.
        if (change == QLatin1String("short ID"))
            QTest::keyClick(p.txtOutputID, Qt::Key_Backspace);
        QCOMPARE(p.cmdEditOutput->isEnabled(), canModify);
    }

    void modifyReplacesTheRowAndHasNothingLeftToDo()
    {
        Page p({Row("[1K ]", "11111111", "one"), Row("[1K ]", "22222222", "two")});
        p.ClickRow(1);
        Page::Retype(p.txtOutputString, QStringLiteral("zwei"));
        QTest::keyClick(p.chkEnabled, Qt::Key_Space);
        // Counts from here on, so that the 1 expected below belongs to the click on Modify alone.
        p.changed->clear();
        Page::Click(p.cmdEditOutput);
        QCOMPARE(p.editor->rows().value(1), Row("[1K ]", "22222222", "zwei", false));
        QCOMPARE(p.changed->count(), 1);
        // The entry now equals its row, so there is nothing to modify, and its key is in the list,
        // so there is nothing to add.
        QVERIFY(!p.cmdEditOutput->isEnabled());
        QVERIFY(!p.cmdAddOutput->isEnabled());
    }

    void remove_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shownID");
        // The selection stays at index 1, where the former third row has moved up.
        QTest::newRow("second of three") << 3 << 1 << 1 << "3333333333";
        // No row follows, so the selection moves back to the new last row.
        QTest::newRow("last of three") << 3 << 2 << 1 << "22222222222222";
        // With no row left to show, the editor keeps the removed entry's ID, which can then be
        // added again.
        QTest::newRow("the only row") << 1 << 0 << -1 << "11111111";
    }
    void remove()
    {
        QFETCH(int, rowCount);
        QFETCH(int, removed);
        QFETCH(int, selected);
        QFETCH(QString, shownID);
        Page p(ThreeRows().mid(0, rowCount));
        p.ClickRow(removed);
        Page::Click(p.cmdRemove);
        QCOMPARE(p.lstTable->count(), rowCount - 1);
        QCOMPARE(p.lstTable->currentRow(), selected);
        QCOMPARE(p.txtOutputID->text(), shownID);
        // The selection moves as well, but the removal must be reported just once.
        QCOMPARE(p.changed->count(), 1);
        QCOMPARE(p.cmdRemove->isEnabled(), selected >= 0);
        if (selected < 0)
            QVERIFY(!p.cmdEditOutput->isEnabled());
    }

    void unknownTagClearsTheCardType()
    {
        Page p({Row("[?? ]", "12345678", "x", false)});
        p.ClickRow(0);
        QCOMPARE(p.cboCardType->currentIndex(), -1);
        QCOMPARE(p.editor->IDFormatter().ByteLen(), 0);
        QVERIFY(!p.cmdAddOutput->isEnabled());
        QVERIFY(!p.cmdEditOutput->isEnabled());
        // Remove needs only a selected row, so an entry the editor cannot interpret can still be
        // deleted.
        QVERIFY(p.cmdRemove->isEnabled());
    }

    void nonHexIDIsNotAnID_data()
    {
        QTest::addColumn<bool>("fromRow");
        QTest::newRow("row of a file") << true;
        QTest::newRow("card read") << false;
    }
    void nonHexIDIsNotAnID()
    {
        QFETCH(bool, fromRow);
        Page p({Row("[1K ]", "zzzzzzzz", "out")});
        if (fromRow)
            p.ClickRow(0);
        else
            p.editor->ShowCardRead(1, QStringLiteral("zzzzzzzz"));
        // This differs from the row's "out" and is not empty, so the missing ID is the only thing
        // that can keep both buttons disabled.
        p.txtOutputString->setText(QStringLiteral("other"));
        QCOMPARE(p.txtOutputID->text(), QString());
        QVERIFY(!p.cmdAddOutput->isEnabled());
        QVERIFY(!p.cmdEditOutput->isEnabled());
    }

    void longIDIsKeptWithItsReason()
    {
        Page p({Row("[1K ]", "04A1B2C3D4E5F6", "seven bytes")});
        QSignalSpy problem(p.editor.get(), &ConvertTableEditor::idProblemChanged);
        p.ClickRow(0);
        const QString szReason = QStringLiteral("card ID has 14 digits, 8 expected");
        QCOMPARE(p.txtOutputID->text(), QStringLiteral("04A1B2C3D4E5F6"));
        QCOMPARE(p.editor->IDProblem(), szReason);
        QCOMPARE(p.labProblem->text(), szReason);
        // Filling the entry from the row sets type, ID and output, yet the problem is announced
        // once.
        QCOMPARE(problem.count(), 1);
        QVERIFY(!p.cmdEditOutput->isEnabled());

        // Moves the cursor behind the last digit, so the next key would lengthen the ID if it were
        // accepted.
        QTest::keyClick(p.txtOutputID, Qt::Key_End);
        QTest::keyClick(p.txtOutputID, Qt::Key_1); // typing stays within the type's length
        QCOMPARE(p.txtOutputID->text().length(), 14);

        p.cboCardType->setCurrentIndex(2);
        QCOMPARE(p.editor->IDProblem(), QString());
        QCOMPARE(p.labProblem->text(), QString());
        QVERIFY(p.cmdEditOutput->isEnabled()); // same ID under UltraLight is a new key
    }

    void cardReadFillsTheEditor()
    {
        Page p;
        // The output is set first, so Add depends only on the type and ID that the card read
        // brings.
        p.txtOutputString->setText(QStringLiteral("out"));
        // The 5 is the number the item carries, not its index, and the lower-case ID is shown in
        // upper case.
        p.editor->ShowCardRead(5, QStringLiteral("00a1b2c3d4"));
        QCOMPARE(p.cboCardType->currentText(), QStringLiteral("EM125K"));
        QCOMPARE(p.txtOutputID->text(), QStringLiteral("00A1B2C3D4"));
        QVERIFY(p.cmdAddOutput->isEnabled());
        p.editor->ShowCardRead(3, QStringLiteral("04A1B2C3D4E5F6"));
        QCOMPARE(p.editor->IDProblem(), QString());
        p.editor->ShowCardRead(1, QStringLiteral("04A1B2C3D4E5F6"));
        QCOMPARE(p.editor->IDProblem(), QStringLiteral("card ID has 14 digits, 8 expected"));
        QVERIFY(!p.cmdAddOutput->isEnabled());
        // A card read fills the entry but leaves the list alone, so it is no change of settings.
        QCOMPARE(p.changed->count(), 0);
    }

    void controlCharactersOfAnOutputAreShownByName()
    {
        const ConvertRow row = Row("[1K ]", "12345678", QStringLiteral("A\rB"));
        Page p({row});
        // The ID column is 14 wide plus one space: 8 digits are followed by 7 spaces.
        QCOMPARE(p.lstTable->item(0)->text(), QStringLiteral("[1K ] 12345678       A<CR>B"));
        // The name is for display only; the rows handed back still hold the raw carriage return.
        QCOMPARE(p.editor->rows(), QVector<ConvertRow>{row});
        p.ClickRow(0);
        QCOMPARE(p.txtOutputString->text(), QStringLiteral("A\rB"));
        // The entry must compare equal to its row. Were the box filled from the displayed text,
        // with <CR> spelled out, it would differ and Modify would be enabled.
        QVERIFY(!p.cmdEditOutput->isEnabled());
    }

    // Rows read keep their slots and raw bytes through the list, removing
    // one leaves its slot empty, and adding one closes the gaps.
    void rowsKeepTheirSlotsUntilOneIsAdded()
    {
        ReaderSettings s;
        s.CardInfo[1] = {1, QStringLiteral("11111111"), "one"};
        // This entry has no ID text, only raw bytes, so it survives the list only if the row
        // carries those bytes along.
        s.CardInfo[4] = {240, QString(), "odd", QByteArray::fromHex("0711223344556677")};
        s.CardInfo[6] = {5, QStringLiteral("123456789A"), "em"};
        Page p(ConvertRows::Of(s));
        QCOMPARE(p.editor->rows(), ConvertRows::Of(s));
        // The whole array must come back, including the empty slots between 1, 4 and 6.
        QCOMPARE(ConvertRows::EntriesOf(p.editor->rows()), s.CardInfo);

        // Empty slots make no row, so row 0 is slot 1.
        p.ClickRow(0);
        Page::Click(p.cmdRemove);
        auto entries = ConvertRows::EntriesOf(p.editor->rows());
        // 255 marks an empty slot. The entries behind it have not moved up.
        QCOMPARE(entries[1].CardType, 255);
        QCOMPARE(entries[4], s.CardInfo[4]);
        QCOMPARE(entries[6], s.CardInfo[6]);

        p.Edit(1, QStringLiteral("22222222"), QStringLiteral("two"));
        Page::Click(p.cmdAddOutput);
        // Slots 4 and 6 have moved to 0 and 1, the new row takes 2, and 3 is empty. Code that
        // remembers a slot number must not keep it across an Add.
        entries = ConvertRows::EntriesOf(p.editor->rows());
        QCOMPARE(entries[0], s.CardInfo[4]); // the raw bytes go with the row
        QCOMPARE(entries[1], s.CardInfo[6]);
        QCOMPARE(entries[2].CardID, QStringLiteral("22222222"));
        QCOMPARE(entries[3].CardType, 255);
    }

    void fillsByProgramChangeNoSettings()
    {
        Page p(ThreeRows());
        p.ClickRow(1);
        p.editor->setRows(ThreeRows().mid(0, 2));
        QCOMPARE(p.lstTable->currentRow(), -1);
        QVERIFY(!p.cmdRemove->isEnabled());
        QVERIFY(p.txtOutputID->text().isEmpty()); // the row shown before is gone
        QVERIFY(p.txtOutputString->text().isEmpty());
        // The focus arriving by key picks no row by itself.
        p.window.activateWindow();
        // hasFocus is true only in the active window, so the focus check below has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        // Left to itself, a Qt item view makes an item current when the keyboard focus arrives and
        // none is current. That would fill the editor with a row nobody chose.
        p.lstTable->setFocus(Qt::TabFocusReason);
        QVERIFY(p.lstTable->hasFocus());
        QCOMPARE(p.lstTable->currentRow(), -1);
        QVERIFY(p.txtOutputID->text().isEmpty());
        QCOMPARE(p.changed->count(), 0);

        // The window's own fill holds the editor's checks and notices too.
        p.counter.raise();
        // The entry is complete and its key is not in the list, so only the raised counter can
        // keep Add disabled.
        p.Edit(0, QStringLiteral("12345678"), QStringLiteral("out"));
        QVERIFY(!p.cmdAddOutput->isEnabled());
        QTest::keyClick(p.chkEnabled, Qt::Key_Space);
        QCOMPARE(p.changed->count(), 0);
        p.counter.lower();
        // Once the counter is down the check is asked for explicitly, and it finds the entry typed
        // in the meantime.
        p.editor->CheckCanAdd();
        QVERIFY(p.cmdAddOutput->isEnabled());
    }

    void rowCheckBoxChangesTheSettings()
    {
        Page p(ThreeRows());
        p.ClickRow(0);
        p.lstTable->item(0)->setCheckState(Qt::Unchecked); // as the row's box does
        QCOMPARE(p.changed->count(), 1);
        QCOMPARE(p.editor->rows().value(0).Checked, false);
        QVERIFY(p.cmdEditOutput->isEnabled()); // the editor's box now differs
        QVERIFY(!p.lstTable->item(0)->toolTip().isEmpty());
    }

    void keyOfTheEditedEntry()
    {
        Page p({Row("[4K ]", "ABCD1234", "x")});
        p.Edit(1, QStringLiteral("abcd1234"), QStringLiteral("y"));
        // Starts as true, so finding it false afterwards proves that the call wrote it.
        bool bLengthError = true;
        QCOMPARE(p.editor->GetSamdIDIndex(&bLengthError), 0);
        QVERIFY(!bLengthError);
        // The argument is the row being edited. A match with that same row is no duplicate,
        // whereas with -1, no row, the same match counts as one.
        const ConvertTableEditor::SameID same = p.editor->CheckSamdID(0);
        QVERIFY(same.bSameRow);
        QVERIFY(!same.bDuplicate);
        QVERIFY(p.editor->CheckSamdID(-1).bDuplicate);
        QTest::keyClick(p.txtOutputID, Qt::Key_Backspace);
        // An incomplete ID also gives -1, as a key not in the list would; the flag tells the two
        // cases apart.
        QCOMPARE(p.editor->GetSamdIDIndex(&bLengthError), -1);
        QVERIFY(bLengthError);
    }
};

QTEST_MAIN(tst_ConvertTable)
#include "tst_converttable.moc"
