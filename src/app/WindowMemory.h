// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the window keeps of itself between runs: its size and place and the
// page shown, in "window.ini" in the window's state folder, beside the state
// file. A missing or unreadable file leaves the window as the form made it.
#include <QString>

class QMainWindow;
class QTabWidget;

namespace WindowMemory {

/// The file, in the folder of the state file.
QString FilePath();
void Restore(QMainWindow *window, QTabWidget *pages);
void Save(const QMainWindow *window, const QTabWidget *pages);

} // namespace WindowMemory
