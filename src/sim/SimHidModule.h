// SPDX-License-Identifier: Apache-2.0
#pragma once
// brix-sim --hid SOCKET: the simulated reader behind a simulated USB HID
// interface module instead of a pseudo-terminal.
#include <QStringList>

class QCoreApplication;

/// Runs the HID front end until it ends; the result is the exit code.
int runHidModule(QCoreApplication &app, const QStringList &arguments);
