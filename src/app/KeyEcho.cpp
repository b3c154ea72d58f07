// SPDX-License-Identifier: Apache-2.0
#include "app/KeyEcho.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "app/MessageView.h"

namespace {

bool isControlKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

/// Buttons, check boxes and lists answer Space, Enter and Tab themselves.
bool worksOn(const QWidget *target, int key)
{
    return isControlKey(key)
        && (qobject_cast<const QAbstractButton *>(target) || qobject_cast<const QAbstractItemView *>(target));
}

/// A control the user types text into: a text box (the data text boxes are
/// rich-text boxes), a spin box or an editable combo, unless read-only.
bool takesText(const QWidget *target)
{
    if (auto *line = qobject_cast<const QLineEdit *>(target))
        return !line->isReadOnly();
    if (auto *edit = qobject_cast<const QTextEdit *>(target))
        return !edit->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(target))
        return !plain->isReadOnly();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(target))
        return !spin->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(target))
        return combo->isEditable();
    return false;
}

/// Outside dialogs a push button ignores Enter; here it clicks, as on every
/// other button of a desktop form.
bool clickOnEnter(QWidget *target, int key)
{
    auto *button = qobject_cast<QPushButton *>(target);
    if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    if (button->autoDefault() || button->isDefault())
        return false;
    button->click();
    return true;
}

/// Tab and Shift+Tab move between the controls, as on every desktop form.
/// Only a data text box takes a plain Tab as a character (a TAB in a
/// keystroke string); Ctrl+Tab leaves it.
bool movesFocus(const QWidget *target, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers mods = key.modifiers();
    if ((key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) || (mods & Qt::AltModifier))
        return false;
    auto *edit = qobject_cast<const QTextEdit *>(target);
    const bool bTypesTab = edit && !edit->isReadOnly() && !edit->tabChangesFocus() && key.key() == Qt::Key_Tab
        && !(mods & (Qt::ControlModifier | Qt::ShiftModifier));
    return !bTypesTab;
}

bool isControlCode(const QString &typed)
{
    return typed.size() == 1 && typed.at(0).unicode() < 32;
}

} // namespace

KeyEcho::KeyEcho(QWidget *window, MessageView *view, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_view(view)
{
    // Key events go to the focused widget first; only the application sees
    // them before it, as the window's key preview must.
    qApp->installEventFilter(this);
}

QString KeyEcho::typedText(const QKeyEvent &event)
{
    // Platforms differ in the text of Ctrl+letter ("\x01" or "a"); the code is
    // the same everywhere.
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_At
        && key <= Qt::Key_Underscore)
        return QString(QChar(key - Qt::Key_At));
    return event.text();
}

bool KeyEcho::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    if (!isWatched(target))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride)
        return claimControlCharacter(key);
    return echo(target, key);
}

bool KeyEcho::claimControlCharacter(QKeyEvent *key)
{
    // A shortcut on Ctrl+letter would swallow the control characters a
    // keyboard-mode reader types; claimed here, they arrive as key presses.
    if (!(key->modifiers() & Qt::ControlModifier) || !isControlCode(typedText(*key)))
        return false;
    key->accept();
    return true;
}

bool KeyEcho::isWatched(const QWidget *target) const
{
    if (!m_window || !m_view || target->window() != m_window)
        return false;
    // A key its widget ignores travels on to the parents, through this filter
    // again: it is taken only where it first arrives.
    const QWidget *focus = QApplication::focusWidget();
    return target == focus || (!focus && target == m_window);
}

bool KeyEcho::echo(QWidget *target, QKeyEvent *key)
{
    const QString typed = typedText(*key);
    if (typed.isEmpty() || movesFocus(target, *key))
        return false;
    if (worksOn(target, key->key()))
        return clickOnEnter(target, key->key());
    for (QChar k : typed)
        m_view->EchoKey(k);
    if (target == m_view)
        return true;
    if (takesText(target))
        return false;
    m_view->setFocus(Qt::OtherFocusReason);
    return true;
}
