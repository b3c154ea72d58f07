// SPDX-License-Identifier: Apache-2.0
// The four settings pages: the values their items stand for, the record
// shown in the controls and read back from them, the change handlers, and
// which buttons are enabled.
#include "app/frmMain.h"

#include <initializer_list>

#include <QFontDatabase>

#include "app/UnknownChoices.h"
#include "controls/ComboRoutines.h"
#include "controls/ConvertTableEditor.h"
#include "protocol/ucCOMM.h"
#include "settingsfile/ConvertRow.h"
#include "ui_frmMain.h"

namespace {
// The design's mid-grey for the range strips' unselected positions.
const QColor kStripForeColor(128, 128, 128);
constexpr qint32 kDelimiterNone = 3;
constexpr qint16 kNoChar = 255;

// The characters of each ID filter strip: one cell per digit position.
const char *const kStripTexts[10] = {
    "12345678", "12345678", "123456789ABCDE", "123456789ABCDE", "123456789A",
    "1234567890", "1234567890", "123456789012345678", "123456789012345678", "12345678901234",
};

struct Choice {
    QComboBox *combo;
    qint32 ReaderSettings::*field;
    const char *szNotFound; ///< logged when no item offers the value
};

struct Switch {
    QCheckBox *check;
    bool ReaderSettings::*field;
};

void SetItemData(QComboBox *combo, std::initializer_list<qint32> values)
{
    int i = 0;
    for (qint32 v : values)
        combo->setItemData(i++, v);
}

// The eight choices in the order they are shown and saved.
std::array<Choice, 8> Choices(Ui::frmMain &ui)
{
    return {{
        {ui.cboLanguage, &ReaderSettings::Language, "Language not found!"},
        {ui.cboBaudRate, &ReaderSettings::Baudrate, "BaudRate not found!"},
        {ui.cboTagFrequency, &ReaderSettings::TagFrequency, "TagFrequency not found!"},
        {ui.cboUsbInterface, &ReaderSettings::UsbInterface, "USBInterface not found!"},
        {ui.cboDelimiter, &ReaderSettings::Delimiter, "Delimiter not found!"},
        {ui.cboCardNumericSys, &ReaderSettings::CardNumericSys, "Card Numeric System not found!"},
        {ui.cboCardIDSequence, &ReaderSettings::CardNumericSeq, "Card Numeric Sequence not found!"},
        {ui.cboEMCardIDSequence, &ReaderSettings::EMCardNumericSeq, "Card Numeric Sequence not found!"},
    }};
}

std::array<Switch, 6> Switches(Ui::frmMain &ui)
{
    return {{
        {ui.chkKeyboardOutput, &ReaderSettings::KeyboardOutput},
        {ui.chkBuzzerEnabled, &ReaderSettings::BuzzerEnabled},
        {ui.chkCardType, &ReaderSettings::DisplayCardType},
        {ui.chkOutputByTable, &ReaderSettings::CardConvert},
        {ui.chkUseRightKeypad, &ReaderSettings::UseRightKeypad},
        {ui.chkWithoutLeadingZeros, &ReaderSettings::IDWithoutLeadingZeros},
    }};
}
} // namespace

// --- Setting the pages up --------------------------------------------------------------

void frmMain::InitPages()
{
    oCardSNLen = {ui->oCardSNLen_0, ui->oCardSNLen_1, ui->oCardSNLen_2, ui->oCardSNLen_3,
                  ui->oCardSNLen_4, ui->oCardSNLen_5, ui->oCardSNLen_6, ui->oCardSNLen_7,
                  ui->oCardSNLen_8, ui->oCardSNLen_9};
    labCardLen = {ui->labCardLen_0, ui->labCardLen_1, ui->labCardLen_2, ui->labCardLen_3,
                  ui->labCardLen_4, ui->labCardLen_5, ui->labCardLen_6, ui->labCardLen_7,
                  ui->labCardLen_8, ui->labCardLen_9};
    for (int i = 0; i < 10; ++i) {
        oCardSNLen[i]->setText(QString::fromLatin1(kStripTexts[i]));
        oCardSNLen[i]->setForeColor(kStripForeColor); // the positions outside the range
        labCardLen[i]->setNum(oCardSNLen[i]->SelLength());
    }
    ConvertTableEditor::Widgets widgets;
    widgets.lstTable = ui->lstTable;
    widgets.cboCardType = ui->cboCardType;
    widgets.txtOutputID = ui->txtOutputID;
    widgets.txtOutputString = ui->txtOutputString;
    widgets.chkEnabled = ui->chkEnabled;
    widgets.cmdAddOutput = ui->cmdAddOutput;
    widgets.cmdEditOutput = ui->cmdEditOutput;
    widgets.cmdRemove = ui->cmdRemove;
    widgets.labOutputIDProblem = ui->labOutputIDProblem;
    m_editor = std::make_unique<ConvertTableEditor>(widgets, &m_updates);
    // The heading stands over fixed-width columns of the list.
    ui->lblTableHead->setFont(ui->lstTable->font());
    InitDesignState();
}

// What the form shows before anything is loaded.
void frmMain::InitDesignState()
{
    const QList<QWidget *> disabled = {ui->cmdShowBrix7, ui->cmdApply, ui->cmdInitialize, ui->cmdTest,
                                       ui->cmdReadCardInfo, ui->chkWithoutLeadingZeros};
    for (QWidget *w : disabled)
        w->setEnabled(false);
    // The factory test controls, and the buzzer until a reader that has one.
    const QList<QWidget *> hidden = {ui->cmdTest, ui->chkQuickMode, ui->Shape1, ui->chkBuzzerEnabled};
    for (QWidget *w : hidden)
        w->hide();
}

// Every item carries the value it stands for; the baud rates carry their
// rate, so that a value no item offers is never read back as another rate.
void frmMain::InitItemData()
{
    SetItemData(ui->cboLanguage, {0, 1, 2, 3, 4, 255});
    SetItemData(ui->cboBaudRate, {2400, 4800, 9600, 14400, 19200});
    SetItemData(ui->cboTagFrequency, {1, 2, 3});
    SetItemData(ui->cboUsbInterface, {0, 255});
    SetItemData(ui->cboDelimiter, {255, 0, 1, 2});
    SetItemData(ui->cboCardNumericSys, {255, 0});
    SetItemData(ui->cboCardIDSequence, {255, 0});
    SetItemData(ui->cboEMCardIDSequence, {255, 0});
}

void frmMain::InitSelections()
{
    ui->cboCardType->setCurrentIndex(0);
    ui->cboBaudRate->setCurrentIndex(4);
    ui->cboLanguage->setCurrentIndex(5);
    ui->cboTagFrequency->setCurrentIndex(2);
    ui->cboUsbInterface->setCurrentIndex(1);
    for (QComboBox *combo : {ui->cboDelimiter, ui->cboCardNumericSys, ui->cboCardIDSequence,
                             ui->cboEMCardIDSequence})
        combo->setCurrentIndex(0);
    for (QComboBox *picker : {ui->cboPrefix, ui->cboPostfix, ui->cboOnRemove})
        InitASCIIChars(picker, kNoChar);
    cboUsbInterface_Click();
}

void frmMain::connectPages()
{
    for (const Choice &c : Choices(*ui))
        connect(c.combo, &QComboBox::activated, this, &frmMain::SettingsChanged);
    for (const Switch &s : Switches(*ui))
        connect(s.check, &QCheckBox::clicked, this, &frmMain::SettingsChanged);
    for (TextBoxEx *box : {ui->txtPrefix, ui->txtPostfix, ui->txtOnRemove})
        connect(box, &TextBoxEx::Change, this, &frmMain::SettingsChanged);
    for (int i = 0; i < 10; ++i)
        connect(oCardSNLen[i], &ucTextScroll::Scroll, this, [this, i] { oCardSNLen_Scroll(i); });
    const std::pair<QComboBox *, TextBoxEx *> pickers[] = {
        {ui->cboPrefix, ui->txtPrefix}, {ui->cboPostfix, ui->txtPostfix}, {ui->cboOnRemove, ui->txtOnRemove}};
    for (const auto &[picker, box] : pickers) {
        // activated, not a change of selection: the same name may be inserted twice.
        connect(picker, &QComboBox::activated, this, [this, picker = picker, box = box] {
            InsertASCIIChar(picker, box);
        });
    }
    connect(ui->cboUsbInterface, &QComboBox::currentIndexChanged, this, &frmMain::cboUsbInterface_Click);
    connect(m_editor.get(), &ConvertTableEditor::settingsChanged, this, &frmMain::SettingsChanged);
}

// --- Record <-> controls ------------------------------------------------------------------

bool frmMain::ShowBrix7()
{
    if (!m_settings.ProductName.isEmpty())
        ShowCommPortInfo();
    {
        UpdateCounter::Guard filling(m_updates);
        if (!m_settings.ProductName.isEmpty()) {
            ui->labProduct->setText(m_settings.ProductName);
            ui->labROMSN->setText(m_settings.ROMSN);
            ui->labROMVersion->setText(m_settings.ROMVersion);
        }
        ShowChoices();
        for (const Switch &s : Switches(*ui))
            s.check->setChecked(m_settings.*s.field);
        for (int i = 0; i < 10; ++i) {
            oCardSNLen[i]->setSelStart(m_settings.CardFilter[i].Start);
            oCardSNLen[i]->setSelLength(m_settings.CardFilter[i].Length);
            labCardLen[i]->setNum(oCardSNLen[i]->SelLength());
        }
        ui->txtPrefix->setText(m_settings.Prefix);
        ui->txtPostfix->setText(m_settings.Postfix);
        ui->txtOnRemove->setText(m_settings.OnRemove);
        m_editor->setRows(ConvertRows::Of(m_settings));
    }
    m_editor->CheckCanAdd();
    m_editor->CheckCanModify();
    return true;
}

// A value that no item offers is logged and shown marked, carrying the value:
// the rest of the record is still shown, and saving keeps the value.
void frmMain::ShowChoices()
{
    for (const Choice &c : Choices(*ui)) {
        UnknownChoices::Drop(c.combo);
        const qint32 lValue = m_settings.*c.field;
        if (c.combo == ui->cboDelimiter && lValue == kDelimiterNone)
            ShowDelimiterNone(true);
        if (!UnknownChoices::SelectOrMark(c.combo, lValue))
            ShowMsg(QString::fromLatin1(c.szNotFound));
    }
}

bool frmMain::SaveChoices(ReaderSettings &target, bool bLog)
{
    for (const Choice &c : Choices(*ui)) {
        qint32 lValue = 0;
        if (!GetComboItemData(c.combo, lValue)) {
            if (bLog)
                ShowMsg(QString::fromLatin1(c.szNotFound));
            return false;
        }
        target.*c.field = lValue;
    }
    return true;
}

bool frmMain::SaveBrix7()
{
    return SavePages(m_settings, true);
}

bool frmMain::SavePages(ReaderSettings &target, bool bLog)
{
    if (!SaveChoices(target, bLog))
        return false;
    for (const Switch &s : Switches(*ui))
        target.*s.field = s.check->isChecked();
    for (int i = 0; i < 10; ++i)
        target.CardFilter[i] = {oCardSNLen[i]->SelStart(), oCardSNLen[i]->SelLength()};
    target.Prefix = ui->txtPrefix->Text();
    target.Postfix = ui->txtPostfix->Text();
    target.OnRemove = ui->txtOnRemove->Text();
    target.CardInfo = ConvertRows::EntriesOf(m_editor->rows());
    return true;
}

// --- Change handlers ---------------------------------------------------------------------------

void frmMain::oCardSNLen_Scroll(int iIndex)
{
    labCardLen[iIndex]->setNum(oCardSNLen[iIndex]->SelLength());
    SettingsChanged();
}

void frmMain::InsertASCIIChar(QComboBox *oCombo, TextBoxEx *oText)
{
    if (oCombo->currentIndex() < 0)
        return;
    oText->setSelText(QByteArray(1, static_cast<char>(oCombo->currentData().toInt())));
    oCombo->setCurrentIndex(-1); // ready for the next pick, the same name too
    oText->setFocus();
}

void frmMain::cboUsbInterface_Click()
{
    ui->chkKeyboardOutput->setVisible(ui->cboUsbInterface->currentText() == QLatin1String("HID"));
}

// --- Button state --------------------------------------------------------------------------

void frmMain::ButtonsEnable(bool bEnabled)
{
    const bool bReader = bEnabled && m_comm->PortOpen();
    ui->cmdAutoScan->setEnabled(bEnabled);
    ui->cmdExit->setEnabled(bEnabled);
    ui->cmdInitialize->setEnabled(bReader);
    ui->cmdShowBrix7->setEnabled(bReader);
    ui->cmdApply->setEnabled(bReader);
    ui->cmdTest->setEnabled(bReader || m_bTestRunning); // "Cancel" while the test runs
    // A file opened, a card read or an edit during an operation would change
    // the record it is working on.
    ui->cmdOpen->setEnabled(bEnabled);
    ui->cmdSave->setEnabled(bEnabled);
    ui->cmdReadCardInfo->setEnabled(bReader);
    SetPagesEnabled(bEnabled);
}

void frmMain::SetPagesEnabled(bool bEnabled)
{
    for (int i = 0; i < ui->SSTab1->count(); ++i)
        ui->SSTab1->widget(i)->setEnabled(bEnabled); // the tabs stay browsable
}

void frmMain::SettingsChanged()
{
    if (m_updates.isActive() || m_operations.running())
        return;
    ui->cmdApply->setEnabled(m_comm->PortOpen());
}

void frmMain::ShowCommPortInfo()
{
    QString szText = m_comm->CommPort();
    if (m_comm->CommPort_IsBaudrateSupported(szText))
        szText += QStringLiteral(" with ") + m_comm->Settings();
    ui->labPort->setText(szText);
}
