// SPDX-License-Identifier: Apache-2.0
// The window's layout that holds still while the user works: places of
// fixed size for texts that change, even widths where buttons stand side by
// side, and a minimum size at which nothing is clipped; and the About box.
#include "app/frmMain.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include "app/AboutText.h"
#include "app/WindowPrompts.h"
#include "ui_frmMain.h"

namespace {
// The longest text of the count: more changes than parameters cannot be.
const char kLongestCount[] = "99 changes not written";
// Rows of the convert list that stay in view at the smallest size.
constexpr int kConvertRowsShown = 6;

/// The width button needs for the widest of captions, its own restored.
int WidestCaption(QPushButton *button, const QStringList &captions)
{
    const QString own = button->text();
    int iWidth = button->sizeHint().width();
    for (const QString &caption : captions) {
        button->setText(caption);
        iWidth = qMax(iWidth, button->sizeHint().width());
    }
    button->setText(own);
    return iWidth;
}
} // namespace

void frmMain::HoldLayout()
{
    // The count keeps one line of one width, whatever it says.
    QLabel *count = ui->labUnwritten;
    count->setWordWrap(false);
    const QFontMetrics metrics(count->font());
    count->setFixedSize(metrics.horizontalAdvance(QLatin1String(kLongestCount)) + 2 * metrics.averageCharWidth(),
                        metrics.height());

    // "Test EEPROM" and "Cancel" take turns on one button of one width.
    ui->cmdTest->setMinimumWidth(WidestCaption(ui->cmdTest, {QStringLiteral("&Cancel")}));

    EvenConvertButtons();

    // The convert list shows rows, not one, at the smallest size.
    QListWidget *list = ui->lstTable;
    const int iRow = qMax(list->fontMetrics().height(), list->sizeHintForRow(0));
    list->setMinimumHeight(kConvertRowsShown * iRow + 2 * list->frameWidth());
    AlignConvertHeading();
    AddAbout();
    // The layouts give the window its minimum size: every control's own.
}

// "About" stands above "Exit"; F1 opens it too.
void frmMain::AddAbout()
{
    auto *about = new QPushButton(QStringLiteral("A&bout"), this);
    about->setObjectName(QStringLiteral("cmdAbout"));
    ui->layButtons->insertWidget(ui->layButtons->indexOf(ui->cmdExit), about);
    const auto show = [this] {
        m_prompts->about(this, QStringLiteral("About ") + m_szCaption, AboutText::Text());
    };
    connect(about, &QPushButton::clicked, this, show);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, show);
}

// Add, Modify and Remove side by side in a row of their own, of one width.
void frmMain::EvenConvertButtons()
{
    auto *grid = qobject_cast<QGridLayout *>(ui->tabConvert->layout());
    if (!grid)
        return;
    auto *row = new QHBoxLayout;
    for (QPushButton *button : {ui->cmdAddOutput, ui->cmdEditOutput, ui->cmdRemove}) {
        grid->removeWidget(button);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(button, 1);
    }
    grid->addLayout(row, 3, 0, 1, 3);
}

// The heading's words stand over the list's columns: the same font, and
// indented past the list's frame and its rows' check boxes.
void frmMain::AlignConvertHeading()
{
    QListWidget *list = ui->lstTable;
    QLabel *heading = ui->lblTableHead;
    heading->setFont(list->font());
    const int iCheck = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list)
        + list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) * 2
        + list->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, list);
    heading->setIndent(list->frameWidth() + iCheck);
}
