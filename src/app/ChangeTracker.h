// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which values on the pages differ from what the reader holds. The baseline
// is the configuration of the last successful Read or Write; after every
// change of a watched control the pages are copied, without a word in the
// log, into a scratch record (the snapshot callback) and compared with the
// baseline parameter by parameter. What differs is marked without touching
// any caption: the label of the control in another colour (its tool tip
// says what the reader holds), a dot on the tab of each page holding one,
// the window's modified flag ("[*]" in its title), and a count label.
//
// Without a baseline (no reader read yet) nothing is marked: there is
// nothing the pages could differ from. Pages restored from the state file
// are unwritten all the same, until the next Read, Write or Default.
//
// A Write that failed or was cancelled is sorted by the registers it sent
// (WriteAccount): what reached the reader joins the baseline, the parameter
// it was sending when it stopped may hold the old or the new value and stays
// marked, as unknown, whatever the pages show, and what it never sent stays
// marked as before; the count says "Reader partly written: N of M changes
// reached it; Read to check" until the next baseline.
#include <functional>
#include <optional>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "reader/ReaderSettings.h"
#include "reader/modBrix7.h"
#include "session/SettingsDiff.h"
#include "session/WriteAccount.h"

class QLabel;
class QTabWidget;
class QWidget;

class ChangeTracker : public QObject
{
    Q_OBJECT
public:
    /// The pages as a record; none when they cannot be read (a choice
    /// without a selection), which leaves the marks as they are.
    using Snapshot = std::function<std::optional<ReaderSettings>()>;

    /// window gets the modified flag; countLabel shows how many values differ.
    ChangeTracker(QWidget *window, QLabel *countLabel, Snapshot snapshot, QObject *parent = nullptr);

    /// widget is marked while any of keys (settings-file keys as the diff
    /// names them: "Baudrate", "Filter_Start(3)") differs.
    void addMark(const QStringList &keys, QWidget *widget);
    /// Pages of tabs get the dot while they hold a marked widget.
    void addTabs(QTabWidget *tabs);
    /// Whether tab iIndex of tabs shows the dot (the others hold an empty
    /// icon of its size).
    bool hasDot(const QTabWidget *tabs, int iIndex) const;
    /// Compares again after every change of control: a choice, a check
    /// box, a data text box, a range strip or a list.
    void watch(QObject *control);

    /// What the reader now holds, after a successful Read or Write.
    void setBaseline(const ReaderSettings &baseline);
    bool hasBaseline() const { return m_baseline.has_value(); }
    /// The pages came from the state file: unwritten to any reader.
    void setRestored();
    bool restored() const { return m_bRestored; }
    /// A Write stopped part-way without saying what it sent: every value it
    /// was to change is unknown on the reader (every marked one when there
    /// was no baseline to compare).
    void writeStopped();
    /// A Write of target stopped part-way having sent journal: what reached
    /// the reader joins the baseline, the one cut short is unknown. Without a
    /// baseline, as writeStopped(). Returns the account of the changes.
    WriteAccount writeStopped(const QList<modBrix7::RegisterWrite> &journal, const ReaderSettings &target);
    /// After such a Write: "Reader partly written: N of M changes reached it;
    /// Read to check"; empty otherwise.
    QString partlyWritten() const { return m_partly; }
    bool hasUnknown() const { return !m_unknown.isEmpty(); }
    /// Whether anything on the pages would be lost by replacing them.
    bool unwritten() const { return count() > 0 || m_bRestored; }
    /// What the reader holds, as far as the window knows: empty before a read.
    const std::optional<ReaderSettings> &baseline() const { return m_baseline; }
    /// The values that differ, as of the last comparison.
    const QVector<SettingDifference> &differences() const { return m_differences; }
    int count() const { return m_differences.size(); }

public slots:
    /// Compares at the next turn of the event loop: a page filled by program
    /// changes many controls, and is compared once, whole.
    void scheduleRefresh();
    /// Compares now.
    void refresh();

signals:
    /// The number of differing values changed.
    void countChanged(int iCount);

private:
    struct Mark {
        QStringList keys;
        QPointer<QWidget> widget;
        QPalette palette;   ///< as it was before any mark
        QString szToolTip;  ///< likewise
        QString szDescription; ///< the described control's, while marked
        bool bDescribed = false;
    };
    void addUnknown();
    void showMarks();
    void showCount();
    void markWidget(Mark &mark, const QStringList &readerValues, bool bUnknown);
    void markTabs();
    bool isMarked(const QWidget *page) const;

    QPointer<QWidget> m_window;
    QPointer<QLabel> m_countLabel;
    Snapshot m_snapshot;
    std::optional<ReaderSettings> m_baseline;
    QVector<SettingDifference> m_differences;
    QSet<QString> m_unknown; ///< keys a stopped Write was sending
    QString m_partly;      ///< what the last stopped Write left, until the next baseline
    bool m_bRestored = false;
    std::vector<Mark> m_marks;
    std::vector<QPointer<QTabWidget>> m_tabs;
    std::vector<QPointer<QWidget>> m_marked;
    QTimer m_refreshTimer;
    QIcon m_dot;
    QIcon m_noDot;
};
