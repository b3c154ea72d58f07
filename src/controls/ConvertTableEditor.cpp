// SPDX-License-Identifier: Apache-2.0
#include "controls/ConvertTableEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "reader/CardTypes.h"
#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"

namespace {

constexpr int kKeyWidth = 20;     ///< tag, space, padded ID
constexpr int kIDColumn = 6;      ///< where the ID starts in a row, from 0
// Tag 5, space 1, ID 14 and space 1 make 21; the key ends just before that last space.
constexpr int kOutputColumn = 21; ///< where the output string starts
constexpr int kOutputBytes = 16;

const char *const kCheckToolTip = QT_TR_NOOP(
    "Kept in settings files as \"+\" or \"-\"; the reader itself keeps no such flag");

} // namespace

// m_oCounter refers to the window's counter or to m_oOwnCounter, so a counter handed in must
// outlive the editor. The signals are connected only after the widgets are filled, which keeps the
// handlers from running on a half-built page.
ConvertTableEditor::ConvertTableEditor(const Widgets &widgets, UpdateCounter *oCounter, QObject *parent)
    : QObject(parent), m_w(widgets), m_oCounter(oCounter ? *oCounter : m_oOwnCounter)
{
    m_w.lstTable->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_w.lstTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_w.chkEnabled->setToolTip(tr(kCheckToolTip));
    m_w.chkEnabled->setChecked(true); // a new row is ticked, as loaded rows of known types are
    m_w.cboCardType->clear();
    // The order of the items matters: the current index plus 1 is read as the type code, and code
    // minus 1 is used to select an item.
    for (const CardTypeInfo &type : CardTypes::all())
        m_w.cboCardType->addItem(QLatin1String(type.Name), type.Code);
    m_w.cmdAddOutput->setEnabled(false);
    m_w.cmdEditOutput->setEnabled(false);
    m_w.cmdRemove->setEnabled(false);

    // The box holds the longest ID of any type, so an ID too long for the
    // chosen type is kept and shown as such rather than cut.
    m_w.txtOutputID->setMaxLength(kIDWidth);
    m_oIDFormat.setKeepsLongText(true);
    m_oIDFormat.setFMTTextBox(m_w.txtOutputID);
    m_oIDFormat.setFMTType(clsTextFMT::Hexadecimal);
    m_oOutputFormat.setFMTTextBox(m_w.txtOutputString);
    m_oOutputFormat.setFMTType(clsTextFMT::Text);
    m_oOutputFormat.setByteLen(kOutputBytes);

    // The type follows a card read too, which sets it by program.
    connect(m_w.cboCardType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConvertTableEditor::cboCardType_Click);
    connect(m_w.txtOutputID, &QLineEdit::textChanged, this, &ConvertTableEditor::txtOutputID_Change);
    connect(m_w.txtOutputString, &QLineEdit::textChanged, this, &ConvertTableEditor::txtOutputString_Change);
    connect(m_w.chkEnabled, &QCheckBox::toggled, this, &ConvertTableEditor::chkEnabled_Click);
    connect(m_w.cmdAddOutput, &QPushButton::clicked, this, &ConvertTableEditor::cmdAddOutput_Click);
    connect(m_w.cmdEditOutput, &QPushButton::clicked, this, &ConvertTableEditor::cmdEditOutput_Click);
    connect(m_w.cmdRemove, &QPushButton::clicked, this, &ConvertTableEditor::cmdRemove_Click);
    connect(m_w.lstTable, &QListWidget::currentRowChanged, this, &ConvertTableEditor::lstTable_Click);
    connect(m_w.lstTable, &QListWidget::itemChanged, this, &ConvertTableEditor::OnRowCheckChanged);

    m_w.cboCardType->setCurrentIndex(0);
    // The first item was already selected when it was added to the empty combo, so setting index 0
    // again emits no signal; the handler is called by hand to set the ID's length and the buttons.
    cboCardType_Click();
}

void ConvertTableEditor::setRows(const QVector<ConvertRow> &rows)
{
    {
        // While the guard lives, NotifyChanged and the two CheckCan methods do nothing. It has to
        // end before lstTable_Click below, or the buttons would keep their old state.
        UpdateCounter::Guard fill(m_oCounter);
        m_w.lstTable->clear();
        for (const ConvertRow &row : rows.mid(0, kMaxRows)) {
            QListWidgetItem *item = NewItem();
            SetItemRow(item, row.Text, row.Checked);
            // Rows read stay in their slots, and keep the bytes of an entry
            // the page cannot show, until the user adds a row.
            item->setData(SlotRole, row.Slot);
            // Both roles replace or add to what NewItem set, and rows() hands them back unchanged.
            item->setData(RawRole, row.Raw);
            m_w.lstTable->addItem(item);
        }
        // Through the view, so that the focus arriving by key later picks
        // no row by itself either.
        m_w.lstTable->setCurrentIndex(QModelIndex());
        // What the editor held belonged to the rows before.
        m_w.txtOutputID->clear();
        // The change handlers of both boxes still run during the fill, so an old ID problem is
        // cleared as well.
        m_w.txtOutputString->clear();
    }
    // Called directly because the current row may not have changed, in which case the list emits
    // nothing.
    lstTable_Click();
}

QVector<ConvertRow> ConvertTableEditor::rows() const
{
    QVector<ConvertRow> rows;
    for (int i = 0; i < m_w.lstTable->count(); ++i) {
        const QListWidgetItem *item = m_w.lstTable->item(i);
        // The text is taken from RowTextRole, since the displayed text has control characters
        // replaced by their names.
        rows.append({item->data(RowTextRole).toString(), item->checkState() == Qt::Checked,
                     item->data(SlotRole).toInt(), item->data(RawRole).toByteArray()});
    }
    return rows;
}

void ConvertTableEditor::ShowCardRead(qint32 lCardType, const QString &szCardID)
{
    {
        UpdateCounter::Guard fill(m_oCounter);
        const CardTypeInfo *type = CardTypes::byCode(lCardType);
        // Codes count from 1 and items from 0: code 3 selects item 2. An unknown code leaves no
        // type selected.
        m_w.cboCardType->setCurrentIndex(type ? type->Code - 1 : -1);
        m_w.txtOutputID->setText(szCardID);
    }
    // Both checks return at once during a fill, so they are made after the guard has gone.
    CheckCanAdd();
    CheckCanModify();
}

QString ConvertTableEditor::IDProblem() const
{
    return m_szIDProblem;
}

QString ConvertTableEditor::RowText(const QString &szTag, const QString &szCardID, const QString &szOutput)
{
    // The ID is padded or cut to exactly 14 characters, so that with a 5-character tag the output
    // starts at column 21. An 8-digit ID gets 6 blanks.
    return szTag + QLatin1Char(' ') + szCardID.leftJustified(kIDWidth, QLatin1Char(' '), true)
           + QLatin1Char(' ') + szOutput;
}

int ConvertTableEditor::GetSamdIDIndex(bool *pbLengthError) const
{
    // Having no type counts as a length error, as does an ID shorter or longer than the type's
    // length.
    const bool bLengthError = ExpectedIDDigits() == 0
                              || m_w.txtOutputID->text().length() != ExpectedIDDigits();
    if (pbLengthError)
        *pbLengthError = bLengthError;
    if (bLengthError)
        return -1;
    const QString szKey = EditedKey();
    for (int i = 0; i < m_w.lstTable->count(); ++i) {
        // The key includes the ID's padding, so a short ID cannot match a longer one that merely
        // begins with it.
        if (m_w.lstTable->item(i)->data(RowTextRole).toString().startsWith(szKey, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

ConvertTableEditor::SameID ConvertTableEditor::CheckSamdID(int iIndex) const
{
    SameID result;
    const int iFound = GetSamdIDIndex(&result.bLengthError);
    // For iIndex -1 this is never true, so any row found counts as a duplicate, as adding a row
    // needs.
    result.bSameRow = iFound >= 0 && iFound == iIndex;
    result.bDuplicate = iFound >= 0 && iFound != iIndex;
    return result;
}

void ConvertTableEditor::CheckCanAdd()
{
    if (m_oCounter.isActive())
        return;
    const SameID same = CheckSamdID(-1);
    // The handler of "Add" relies on this for the output, the ID's length and the duplicate test;
    // it repeats only the row limit and the type check itself.
    m_w.cmdAddOutput->setEnabled(m_w.lstTable->count() < kMaxRows && !m_w.txtOutputString->text().isEmpty()
                                 && !same.bLengthError && !same.bDuplicate);
}

void ConvertTableEditor::CheckCanModify()
{
    if (m_oCounter.isActive())
        return;
    // Modify acts on the selected row, so without one there is nothing to do.
    const int iRow = m_w.lstTable->currentRow();
    const SameID same = CheckSamdID(iRow);
    bool bCan = iRow >= 0 && !m_w.txtOutputString->text().isEmpty() && !same.bLengthError
                && !same.bDuplicate;
    // With the key unchanged, Modify needs a different output or check state. A new key that no
    // other row holds is change enough.
    if (bCan && same.bSameRow) {
        const QListWidgetItem *item = m_w.lstTable->item(iRow);
        const QString szOutput = item->data(RowTextRole).toString().mid(kOutputColumn);
        const bool bChecked = item->checkState() == Qt::Checked;
        bCan = szOutput != m_w.txtOutputString->text() || bChecked != m_w.chkEnabled->isChecked();
    }
    m_w.cmdEditOutput->setEnabled(bCan);
}

void ConvertTableEditor::cmdAddOutput_Click()
{
    // CheckCanAdd at the end decides anew; the row just added holds the edited key, so the button
    // stays off until the type or ID changes.
    m_w.cmdAddOutput->setEnabled(false);
    if (m_w.lstTable->count() >= kMaxRows || EditedTag().isEmpty())
        return;
    QListWidgetItem *item = NewItem();
    SetItemRow(item, RowText(EditedTag(), m_w.txtOutputID->text(), m_w.txtOutputString->text()),
               m_w.chkEnabled->isChecked());
    m_w.lstTable->addItem(item);
    NotifyChanged();
    CheckCanAdd();
    CheckCanModify();
}

void ConvertTableEditor::cmdEditOutput_Click()
{
    QListWidgetItem *item = m_w.lstTable->currentItem();
    if (!item || EditedTag().isEmpty())
        return;
    // The item is rewritten in place, so the row keeps its position and its slot.
    SetItemRow(item, RowText(EditedTag(), m_w.txtOutputID->text(), m_w.txtOutputString->text()),
               m_w.chkEnabled->isChecked());
    NotifyChanged();
    // The row now equals the editor: Modify has nothing left to do.
    CheckCanAdd();
    CheckCanModify();
}

void ConvertTableEditor::cmdRemove_Click()
{
    // Comes back on through lstTable_Click when a row is left to select.
    m_w.cmdRemove->setEnabled(false);
    const int iRow = m_w.lstTable->currentRow();
    if (iRow >= 0) {
        {
            // Taking the item moves the current row; the final selection is
            // announced once, below.
            const QSignalBlocker quiet(m_w.lstTable);
            // takeItem() hands the item's ownership to the caller, so it must be deleted here.
            delete m_w.lstTable->takeItem(iRow);
            // The row that moved up is selected, or the new last one. Removing row 2 of rows 0 to
            // 2 selects min(2, 1) = 1; removing the only row gives -1, no selection.
            m_w.lstTable->setCurrentRow(qMin(iRow, m_w.lstTable->count() - 1));
        }
        NotifyChanged();
        // The list's signals were blocked, so the newly selected row is loaded into the editor by
        // hand.
        lstTable_Click();
    }
    if (m_w.lstTable->count() == 0)
        m_w.cmdEditOutput->setEnabled(false);
    CheckCanAdd();
}

// Loads the selected row into the editor and then judges the buttons. Without a selection the
// editor keeps its contents, which may still be added as a new row.
void ConvertTableEditor::lstTable_Click()
{
    const QListWidgetItem *item = m_w.lstTable->currentItem();
    if (item) {
        // Filling the fields fires their change handlers; the guard keeps them from announcing a
        // change or judging a half-filled editor. It ends with this block, before the checks
        // below.
        UpdateCounter::Guard fill(m_oCounter);
        const QString szRow = item->data(RowTextRole).toString();
        m_w.chkEnabled->setChecked(item->checkState() == Qt::Checked);
        // Provisional: CheckCanModify below has the last word.
        m_w.cmdEditOutput->setEnabled(true);
        m_w.cmdRemove->setEnabled(true);
        const CardTypeInfo *type = CardTypes::startingRow(szRow);
        m_w.cboCardType->setCurrentIndex(type ? type->Code - 1 : -1);
        m_w.txtOutputID->setText(szRow.mid(kIDColumn, kIDWidth));
        m_w.txtOutputString->setText(szRow.mid(kOutputColumn));
    } else {
        m_w.cmdEditOutput->setEnabled(false);
        m_w.cmdRemove->setEnabled(false);
    }
    CheckCanAdd();
    CheckCanModify();
}

void ConvertTableEditor::chkEnabled_Click()
{
    CheckCanAdd();
    CheckCanModify();
    NotifyChanged();
}

void ConvertTableEditor::cboCardType_Click()
{
    // Without a type the length is 0. The formatter gets the new length before the ID is judged
    // against it.
    m_oIDFormat.setByteLen(ExpectedIDDigits());
    UpdateIDProblem();
    CheckCanAdd();
    CheckCanModify();
}

void ConvertTableEditor::txtOutputID_Change()
{
    UpdateIDProblem();
    CheckCanAdd();
    CheckCanModify();
}

void ConvertTableEditor::txtOutputString_Change()
{
    CheckCanAdd();
    CheckCanModify();
}

QString ConvertTableEditor::EditedKey() const
{
    // The row text with an empty output is one blank longer than the key, and left() drops that
    // blank.
    return RowText(EditedTag(), m_w.txtOutputID->text(), QString()).left(kKeyWidth);
}

const CardTypeInfo *ConvertTableEditor::EditedType() const
{
    // The list holds the types in their fixed order: item i is code i + 1.
    return CardTypes::byCode(m_w.cboCardType->currentIndex() + 1);
}

int ConvertTableEditor::ExpectedIDDigits() const
{
    return EditedType() ? EditedType()->IDDigits : 0;
}

QString ConvertTableEditor::EditedTag() const
{
    return EditedType() ? QLatin1String(EditedType()->Tag) : QString();
}

QListWidgetItem *ConvertTableEditor::NewItem() const
{
    // The caller owns the item until it is added to a list. Slot -1 marks it as added here;
    // setRows overwrites that for rows read.
    auto *item = new QListWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setToolTip(tr(kCheckToolTip));
    item->setData(SlotRole, -1);
    return item;
}

void ConvertTableEditor::SetItemRow(QListWidgetItem *item, const QString &szRow, bool bChecked) const
{
    // An output string may hold control characters (a CR from a settings
    // file); the list shows them by name and keeps the row itself aside.
    const QSignalBlocker quiet(m_w.lstTable);
    // For an item already in the list, each of these three calls would otherwise emit itemChanged
    // and reach OnRowCheckChanged as if the user had clicked the box.
    item->setData(RowTextRole, szRow);
    item->setText(szRow.left(kOutputColumn) + textenc::bracketed(textenc::toBytes(szRow.mid(kOutputColumn))));
    item->setCheckState(bChecked ? Qt::Checked : Qt::Unchecked);
}

void ConvertTableEditor::OnRowCheckChanged()
{
    // Only a row's check box can change by hand; Modify compares it.
    NotifyChanged();
    CheckCanModify();
}

void ConvertTableEditor::UpdateIDProblem()
{
    const int iExpected = ExpectedIDDigits();
    const int iDigits = int(m_w.txtOutputID->text().length());
    // Only an ID that is too long gives a message: 14 digits for a type of 8 do. One that is too
    // short gives none, though it still keeps "Add" and "Modify" disabled.
    const QString szProblem = iExpected > 0 && iDigits > iExpected
                                  ? tr("card ID has %1 digits, %2 expected").arg(iDigits).arg(iExpected)
                                  : QString();
    // Typing that leaves the message as it was neither sets the label nor emits the signal.
    if (szProblem == m_szIDProblem)
        return;
    // Stored before the signal goes out, so a slot that calls IDProblem() gets the new text.
    m_szIDProblem = szProblem;
    if (m_w.labOutputIDProblem)
        m_w.labOutputIDProblem->setText(szProblem);
    emit idProblemChanged(szProblem);
}

void ConvertTableEditor::NotifyChanged()
{
    // Changes made by program during a fill are not reported; this holds for a fill by the window
    // too when it shares its counter.
    if (!m_oCounter.isActive())
        emit settingsChanged();
}
