// SPDX-License-Identifier: Apache-2.0
#pragma once
// The main window: finds the reader, shows its configuration on four pages
// ("MISC", "ID Filter", "Format", "Convert Table"), writes it back, and keeps
// the last configuration in the program's state file. It holds no protocol
// or configuration logic of its own: reader operations are requests to the
// session layer's ReaderClient, whose answers come back as queued results, so
// the window's thread never waits on the reader; the pages only move the
// record to and from the controls.
//
// Implementation files: frmMain.cpp (start-up, shutdown, state file, Save
// and Open, the reader's events), frmMain_Reader.cpp (AutoScan, device
// information, Read, Write, Default, the EEPROM test, card reads),
// frmMain_Pages.cpp (the record and the pages, button state),
// frmMain_Desktop.cpp (progress and Cancel, the marks of unwritten changes
// and the questions before they are lost, the keyboard), frmMain_Layout.cpp
// (a layout that holds still), frmMain_Access.cpp (names for assistive
// technology).
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "app/OperationState.h"
#include "app/PageBinding.h"
#include "controls/UpdateCounter.h"
#include "reader/ReaderSettings.h"
#include "reader/modBrix7.h"

namespace Ui {
class frmMain;
}
class ChangeTracker;
class ConvertTableEditor;
class OperationProgress;
class QColor;
class QComboBox;
class QLabel;
class QTimer;
class ReaderClient;
struct WriteOutcome;
class TextBoxEx;
class WindowPrompts;
class ucTextScroll;
struct ScanResult;
struct ValueReport;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    /// szArguments: the command line after the program's name; "LABCHECK" in
    /// it, in any letter case, shows the factory test controls.
    explicit frmMain(const QStringList &szArguments = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    /// Replaces the dialogs and notices (tests answer them themselves).
    void setPrompts(std::unique_ptr<WindowPrompts> prompts);
    /// Where "Default" loads the factory configuration from; by default
    /// "Default.ini" beside the program, else the installed one.
    void setDefaultIniPath(const QString &szPath) { m_szDefaultIniPath = szPath; }

    ReaderClient &client() const { return *m_client; }
    const ReaderSettings &settings() const { return m_settings; }
    /// Follows the reader's one busy state: a request unanswered or an operation open.
    const OperationState &operations() const { return m_operations; }
    bool busy() const;
    /// The values the pages hold but the reader does not.
    const ChangeTracker &changes() const { return *m_changes; }
    bool testRunning() const { return m_bTestRunning; }
    /// Where each parameter stands on the pages, in the pages' order.
    const std::vector<PageBinding> &bindings() const { return m_bindings; }

    // Operations the pages and handlers share.
    void ClearMsg(bool bKeepSettings);
    void ShowMsg(const QString &szMsg);
    /// Record -> controls. Values no item offers are shown marked and logged;
    /// the record is shown whole all the same.
    bool ShowBrix7();
    /// Controls -> record; false (and a log line) when a choice has no selection.
    bool SaveBrix7();
    void ButtonsEnable(bool bEnabled);
    void SettingsChanged();
    void ShowCommPortInfo();
    /// Reads the card on the reader into the convert-table editor; done(false)
    /// when the reader did not answer. bAutomatic: skipped, without done,
    /// when an operation runs by the time the reader's thread gets to it.
    void ReadCardInfo(bool bShowEmpty, bool bAutomatic, std::function<void(bool)> done = {});

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Start-up (frmMain.cpp).
    void Form_Load(const QStringList &szArguments);
    void connectHandlers();
    void connectReader();
    void connectPages();
    void LoadStateFile();
    bool SaveStateFile();

    // Handlers of the buttons outside the pages.
    void cmdAutoScan_Click();
    void cmdShowBrix7_Click();
    void cmdApply_Click();
    void cmdInitialize_Click();
    void cmdTest_Click();
    void cmdOpen_Click();
    void cmdSave_Click();
    void cmdExit_Click();
    void cmdReadCardInfo_Click();
    void TimerAutoRead_Timer();

    // The reader's events.
    void ucCOMM_OnError(const QString &szMessage);
    void ucCOMM_OnScan(const QString &szMessage);
    void ucCOMM_OnPort(const QString &szPort, const QString &szMessage);
    void ucCOMM_OnChar(quint8 bChar);
    void ucCOMM_OnPacket(const QString &szData, qint16 iEndChar);

    // The reader (frmMain_Reader.cpp). Each chain of requests calls then()
    // once its last result has been shown.
    void ShowInfo(std::function<void()> then);
    void EndAutoScan(const ScanResult &result);
    /// What the Read button does; then() runs after its result.
    void ReadConfiguration(std::function<void()> then);
    void ApplyGates(const QString &szROMSN, const QString &szROMVersion);
    /// Adds the item of a value behind a firmware gate, or takes it away
    /// unless it is the one shown, so that closing a gate never changes the
    /// value written.
    void OfferGatedValue(QComboBox *oCombo, const OfferedValue &value, bool bOffered);
    /// Logs the refused values and shows the page and control of the first.
    void ShowReport(const ValueReport &report);
    /// Shows the page and control of the parameter szProblem names by its file key.
    void ShowProblem(const QString &szProblem);
    bool QuickMode() const;
    void SetShapeColor(const QColor &color);
    /// Keeps what the reader holds as a settings file before it is overwritten.
    void BackUpReader();
    /// What a Write or Default left on the reader, into the marks and the
    /// log: its read-back once it ended, which changes reached the reader
    /// when it stopped. True when the reader holds what was written.
    bool TakeWriteOutcome(const WriteOutcome &outcome);
    void OnOperationBegan();
    void OnOperationEnded();

    // Around the pages (frmMain_Desktop.cpp).
    void InitDesktop();
    void TrackChanges();
    void connectProgress();
    void InitKeys();
    /// Asks before szAction replaces values not yet written; true to go on.
    bool MayDiscardChanges(const QString &szAction);
    /// Asks before an operation that overwrites the reader's whole configuration.
    bool MayOverwriteReader(const QString &szWhat, const QString &szAccept);
    /// Lists the values no choice offers and asks before writing them;
    /// true to write (also when there are none).
    bool MayWriteUnknownValues();
    /// Asks before closing with values not yet written; true to close.
    bool MayCloseWithChanges();
    void AllowCancel();
    /// Cancel for the operation that runs, from the status bar or on closing.
    void RequestCancel();
    void cmdCancel_Click();

    // The layout (frmMain_Layout.cpp).
    void HoldLayout();
    void EvenConvertButtons();
    void AlignConvertHeading();
    void AddAbout();
    // Names for assistive technology (frmMain_Access.cpp).
    void NameControls();

    // The pages (frmMain_Pages.cpp).
    void InitPages();
    void InitBindings();
    const PageBinding *BindingOf(ParameterId id) const;
    /// Fills every choice with the items of its offered values.
    void InitChoices();
    void InitSelections();
    void ShowChoices();
    bool SaveChoices(ReaderSettings &target, bool bLog);
    /// Controls -> target; logs a choice without a selection when bLog.
    bool SavePages(ReaderSettings &target, bool bLog);
    void InsertASCIIChar(QComboBox *oCombo, TextBoxEx *oText);
    void oCardSNLen_Scroll(int iIndex);
    void cboUsbInterface_Click();
    void SetPagesEnabled(bool bEnabled);
    void InitDesignState();

    std::unique_ptr<Ui::frmMain> ui;
    std::unique_ptr<ReaderClient> m_client;
    std::unique_ptr<ConvertTableEditor> m_editor;
    std::unique_ptr<WindowPrompts> m_prompts;
    ReaderSettings m_settings;
    OperationProgress *m_progress = nullptr; ///< in the status bar
    ChangeTracker *m_changes = nullptr;

    std::array<ucTextScroll *, 10> oCardSNLen{};
    std::array<QLabel *, 10> labCardLen{};

    std::vector<PageBinding> m_bindings;
    UpdateCounter m_updates;       ///< the update counter: pages filled by program
    OperationState m_operations;   ///< the busy counter, as the reader reports it
    QPointer<QWidget> m_focusBeforeOperation;
    QTimer *TimerAutoRead = nullptr;
    bool m_bTestRunning = false;   ///< the test button is "Cancel"
    bool m_bStopRequested = false;
    bool m_cancelled = false;     ///< Cancel was pressed in the operation that runs
    QString m_szDefaultIniPath;
    QString m_szCaption; ///< the design caption, without the version
};
