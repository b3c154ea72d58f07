// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a parameter stands on the pages. The window keeps one row per
// parameter; filling the choices, showing and saving the record, the marks
// of unwritten values, the firmware gates and the pointing at a refused
// value all walk those rows, so a parameter is bound to the pages once.
#include "reader/ParameterDescriptors.h"

class QWidget;

struct PageBinding {
    ParameterId Id;
    /// A choice (QComboBox) for a number, a switch (QCheckBox), a data text
    /// box (TextBoxEx); the ID filter page for the filters, the list for the
    /// convert table.
    QWidget *Widget;
    /// Coloured while its value is not written (a switch is its own label);
    /// nullptr where each part has a mark of its own (the filters).
    QWidget *Label;
};
