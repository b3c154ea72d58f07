// SPDX-License-Identifier: Apache-2.0
#include "app/ChangeTracker.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>

#include "app/Contrast.h"
#include "controls/TextBoxEx.h"
#include "controls/ucTextScroll.h"
#include "reader/ParameterDescriptors.h"

namespace {
// Dark enough to read on a light window, and not the log's red or blue.
const QColor kChanged(191, 87, 0);

/// The tab mark; without bShown the same place left empty, so that a tab
/// that gets the dot keeps its height and width.
QIcon Dot(bool bShown)
{
    // With or without the circle the pixmap is 12 by 12; the circle is 8 wide, which leaves 2
    // pixels free on each side.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    if (bShown) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kChanged);
        painter.drawEllipse(QRectF(2, 2, 8, 8));
    }
    return QIcon(pixmap);
}

// A choice's value by the text of its item ("USA", not 255): that is what
// the person at the pages can find in the list.
QString ItemName(const SettingDifference &d)
{
    // The raw value is shown when the key has no descriptor, when the parameter is not a number,
    // and when its number has no label.
    const ParameterDescriptor *p = ParameterDescriptors::byFileKey(d.key);
    if (!p || p->Kind != ParameterKind::Number)
        return d.readerValue;
    const QString label = ParameterDescriptors::LabelOf(*p, d.readerValue.toInt());
    return label.isEmpty() ? d.readerValue : label;
}
} // namespace

ChangeTracker::ChangeTracker(QWidget *window, QLabel *countLabel, Snapshot snapshot, QObject *parent)
    : QObject(parent), m_window(window), m_countLabel(countLabel), m_snapshot(std::move(snapshot)), m_dot(Dot(true)), m_noDot(Dot(false))
{
    // Single shot with no delay: it fires once when control is back in the event loop, and
    // starting it again while it waits only restarts it, so a burst of changes ends in one
    // refresh().
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ChangeTracker::refresh);
}

// Palette and tool tip are taken here as the state that markWidget() puts back, so the widget must
// have its final ones by now. One set later is overwritten at the next comparison.
void ChangeTracker::addMark(const QStringList &keys, QWidget *widget)
{
    m_marks.push_back({keys, widget, widget->palette(), widget->toolTip(), QString(), false});
}

void ChangeTracker::addTabs(QTabWidget *tabs)
{
    m_tabs.emplace_back(tabs);
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabIcon(i, m_noDot);
}

// The first cast that fits decides the signal. A button reports through toggled, so only a
// checkable one ever starts a comparison.
void ChangeTracker::watch(QObject *control)
{
    if (auto *combo = qobject_cast<QComboBox *>(control))
        connect(combo, &QComboBox::currentIndexChanged, this, &ChangeTracker::scheduleRefresh);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        connect(button, &QAbstractButton::toggled, this, &ChangeTracker::scheduleRefresh);
    else if (auto *box = qobject_cast<TextBoxEx *>(control))
        connect(box, &TextBoxEx::Change, this, &ChangeTracker::scheduleRefresh);
    else if (auto *strip = qobject_cast<ucTextScroll *>(control))
        connect(strip, &ucTextScroll::Scroll, this, &ChangeTracker::scheduleRefresh);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        connect(line, &QLineEdit::textChanged, this, &ChangeTracker::scheduleRefresh);
    else if (auto *view = qobject_cast<QAbstractItemView *>(control)) {
        // Rows added, removed, edited or ticked.
        QAbstractItemModel *model = view->model();
        // These connections hold for the model the view has now: a model set on the view after
        // watch() would not be followed.
        connect(model, &QAbstractItemModel::dataChanged, this, &ChangeTracker::scheduleRefresh);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ChangeTracker::scheduleRefresh);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ChangeTracker::scheduleRefresh);
        connect(model, &QAbstractItemModel::rowsMoved, this, &ChangeTracker::scheduleRefresh);
        connect(model, &QAbstractItemModel::modelReset, this, &ChangeTracker::scheduleRefresh);
    } else {
        // Such a control starts no comparison itself; its differences appear when something else
        // causes a refresh.
        qWarning("ChangeTracker: no change signal known for %s", control->metaObject()->className());
    }
}

void ChangeTracker::setBaseline(const ReaderSettings &baseline)
{
    m_baseline = baseline;
    // Cleared before refresh(), which would otherwise put the old unknown keys back among the
    // differences.
    m_unknown.clear();
    m_partly.clear();
    m_bRestored = false;
    refresh();
    // refresh() returns before the count is shown when the snapshot gives no pages, yet the label
    // and the modified flag must still drop what was cleared above.
    showCount();
}

void ChangeTracker::setRestored()
{
    // Counts as unwritten even with no differences. The count is shown directly, because refresh()
    // does nothing without a baseline or unknown keys.
    m_bRestored = true;
    showCount();
}

void ChangeTracker::writeStopped()
{
    // Brings the differences up to date first, including a change still waiting for the timer,
    // since their keys are what becomes unknown. The second refresh() then marks them as such.
    refresh();
    if (m_baseline) {
        for (const SettingDifference &d : std::as_const(m_differences))
            m_unknown.insert(d.key);
    } else {
        for (const Mark &mark : m_marks)
            m_unknown.unite(QSet<QString>(mark.keys.begin(), mark.keys.end()));
    }
    refresh();
}

WriteAccount ChangeTracker::writeStopped(const QList<modBrix7::RegisterWrite> &journal, const ReaderSettings &target)
{
    // Without a baseline nothing tells which values the Write changed, so all keys of all marks
    // become unknown and the account returned is empty.
    if (!m_baseline) {
        writeStopped();
        return WriteAccount();
    }
    // What the Write set out to change: what differs from the baseline, and
    // what an earlier stopped Write left unknown.
    QVector<SettingDifference> changes = SettingsDiff::Between(*m_baseline, target);
    // A value can equal the baseline in target and still differ on the reader, if an earlier Write
    // stopped while sending it. The comparison misses that key, so it is added here, once and
    // without values.
    for (const QString &key : std::as_const(m_unknown)) {
        if (std::none_of(changes.cbegin(), changes.cend(), [&](const SettingDifference &d) { return d.key == key; }))
            changes.append({key, QString(), QString()});
    }
    const WriteAccount account = WriteAccount::Of(changes, journal);
    // If the baseline held 1 and a 2 reached the reader, the baseline now takes the 2, and pages
    // still showing 2 no longer differ.
    for (const SettingDifference &d : account.changed) {
        SettingsDiff::CopyValue(d.key, target, *m_baseline);
        m_unknown.remove(d.key);
    }
    // The baseline keeps its old value for these; being in m_unknown is what keeps them marked,
    // even if the pages are set back to that value.
    for (const SettingDifference &d : account.partial)
        m_unknown.insert(d.key);
    m_partly = account.summary();
    refresh();
    // Shows the partly written text even if refresh() returned early for want of a snapshot.
    showCount();
    return account;
}

// Adds the unknown keys that the comparison did not find, so that they are marked and counted
// once: differences A and B with unknown B and C give A, B, C, a count of 3.
void ChangeTracker::addUnknown()
{
    QSet<QString> listed;
    for (const SettingDifference &d : std::as_const(m_differences))
        listed.insert(d.key);
    for (const QString &key : std::as_const(m_unknown)) {
        if (!listed.contains(key))
            m_differences.append({key, QString(), QString(), false, {}, {}});
    }
}

void ChangeTracker::scheduleRefresh()
{
    if (m_baseline || !m_unknown.isEmpty())
        m_refreshTimer.start();
}

void ChangeTracker::refresh()
{
    // A comparison made now covers whatever the waiting one was for.
    m_refreshTimer.stop();
    if (!m_baseline && m_unknown.isEmpty())
        return;
    const std::optional<ReaderSettings> pages = m_snapshot();
    if (!pages)
        return;
    const int iBefore = m_differences.size();
    // Without a baseline the list holds just the unknown keys that addUnknown() appends.
    m_differences = m_baseline ? SettingsDiff::Between(*m_baseline, *pages) : QVector<SettingDifference>();
    addUnknown();
    showMarks();
    // Sent after marks and label are up to date, so a slot sees the new state. Only the number is
    // compared: one difference replaced by another sends nothing.
    if (m_differences.size() != iBefore)
        emit countChanged(m_differences.size());
}

void ChangeTracker::showMarks()
{
    // Rebuilt on each pass: markWidget() adds the widgets it marks, and markTabs() reads the list,
    // so it has to run after the loop.
    m_marked.clear();
    for (Mark &mark : m_marks) {
        QStringList readerValues;
        bool bUnknown = false; // outweighs any value known
        for (const SettingDifference &d : std::as_const(m_differences)) {
            if (mark.keys.contains(d.key)) {
                readerValues.append(ItemName(d));
                bUnknown = bUnknown || m_unknown.contains(d.key);
            }
        }
        markWidget(mark, readerValues, bUnknown);
    }
    markTabs();
    showCount();
}

void ChangeTracker::showCount()
{
    const int iCount = m_differences.size();
    if (m_window)
        m_window->setWindowModified(unwritten());
    if (!m_countLabel)
        return;
    // The first text that applies wins: a partly written reader outweighs the count, and the
    // restored text appears only while nothing differs.
    if (!m_partly.isEmpty())
        m_countLabel->setText(m_partly);
    else if (m_bRestored && iCount == 0)
        m_countLabel->setText(QStringLiteral("Pages of the last session, not written"));
    else
        m_countLabel->setText(iCount == 0 ? QString()
                              : iCount == 1 ? QStringLiteral("1 change not written")
                                            : QStringLiteral("%1 changes not written").arg(iCount));
}

void ChangeTracker::markWidget(Mark &mark, const QStringList &readerValues, bool bUnknown)
{
    if (!mark.widget)
        return;
    // The colour does not reach a screen reader: the description says it too,
    // on the control itself when the mark is on its label.
    auto *label = qobject_cast<QLabel *>(mark.widget.data());
    QWidget *described = label && label->buddy() ? label->buddy() : mark.widget.data();
    if (readerValues.isEmpty()) {
        mark.widget->setPalette(mark.palette);
        mark.widget->setToolTip(mark.szToolTip);
        // Put back only if a mark replaced it. For a control never marked, szDescription is still
        // empty and would wipe the control's own description.
        if (mark.bDescribed)
            described->setAccessibleDescription(mark.szDescription);
        mark.bDescribed = false;
        return;
    }
    // Saved only on the step from unmarked to marked; at later comparisons the control already
    // carries the mark's text, which would then be kept as the original.
    if (!mark.bDescribed)
        mark.szDescription = described->accessibleDescription();
    mark.bDescribed = true;
    // Starts from the palette saved by addMark(), not from the widget's present one, which may
    // already be coloured.
    QPalette palette = mark.palette;
    // A disabled control keeps the disabled colours, so that it looks disabled.
    const QColor changed = Contrast::Readable(kChanged, palette.color(QPalette::Window),
                                              palette.color(QPalette::WindowText));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, changed);
        palette.setColor(group, QPalette::ButtonText, changed);
    }
    mark.widget->setPalette(palette);
    // Keys added by addUnknown() carry an empty value, so no value is named once one key of the
    // mark is unknown. Otherwise all differing ones are joined, as in "the reader holds 9600, 8."
    const QString szWhy = bUnknown ? QStringLiteral("Not written to the reader; the reader's value is unknown: "
                                                    "Read to check.")
                                   : QStringLiteral("Not written to the reader; the reader holds %1.")
                                         .arg(readerValues.join(QStringLiteral(", ")));
    mark.widget->setToolTip(szWhy);
    described->setAccessibleDescription(szWhy);
    m_marked.emplace_back(mark.widget);
}

void ChangeTracker::markTabs()
{
    for (const QPointer<QTabWidget> &tabs : m_tabs) {
        if (!tabs)
            continue;
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabIcon(i, isMarked(tabs->widget(i)) ? m_dot : m_noDot);
    }
}

bool ChangeTracker::hasDot(const QTabWidget *tabs, int iIndex) const
{
    // Copies of a QIcon share their cache key, so this works because markTabs() sets m_dot itself;
    // an icon drawn anew by Dot(true) would not match.
    return tabs->tabIcon(iIndex).cacheKey() == m_dot.cacheKey();
}

bool ChangeTracker::isMarked(const QWidget *page) const
{
    // Looks at any depth below the page, so a widget inside nested tabs puts the dot on the outer
    // page too.
    for (const QPointer<QWidget> &widget : m_marked) {
        if (widget && page->isAncestorOf(widget))
            return true;
    }
    return false;
}
