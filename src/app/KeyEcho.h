// SPDX-License-Identifier: Apache-2.0
#pragma once
// The main window's key preview. A reader in keyboard mode types card IDs as
// keystrokes; every character typed in one of the window's own widgets is
// echoed once into the message view, so the user sees what the reader sends.
//
// Where the key goes then: into a text box as usual; into nothing when the
// message view has the focus; anywhere else the focus moves to the view and the
// key goes no further, so a typed card ID never picks a combo item or switches
// a page. Space and Enter on a button, check box or list work that control as
// usual and are not echoed; Tab and Shift+Tab move the focus on, are not echoed
// either, and are a character only in a data text box. Keys that type no
// character (arrows, function keys) are left alone, and so are dialogs and
// message boxes, which are windows of their own. No shortcut of the window
// fires on Ctrl+letter: those keys are control characters typed by the reader.
#include <QObject>
#include <QPointer>
#include <QString>

class MessageView;
class QKeyEvent;
class QWidget;

class KeyEcho : public QObject
{
    Q_OBJECT
public:
    /// Watches the key presses of the widgets of `window` and echoes them into
    /// `view`, from construction to destruction (an application event filter).
    KeyEcho(QWidget *window, MessageView *view, QObject *parent = nullptr);

    /// What a key press types: its text, or the control character of
    /// Ctrl+letter (Ctrl+A is 1, Ctrl+M is 13); empty when it types nothing.
    static QString typedText(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isWatched(const QWidget *target) const;
    bool echo(QWidget *target, QKeyEvent *key);
    bool claimControlCharacter(QKeyEvent *key);

    QPointer<QWidget> m_window;
    QPointer<MessageView> m_view;
};
