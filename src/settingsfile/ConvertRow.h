#pragma once
// One row of the convert-table list as the page shows it: the fixed-width text
// and the row's check box. The settings file stores rows in this form.
#include <QString>

struct ConvertRow {
    /// Tag (5 characters), space, card ID padded to 14, space, output string;
    /// one character per byte of the output.
    QString Text;
    bool Checked = true;

    bool operator==(const ConvertRow &o) const { return Text == o.Text && Checked == o.Checked; }
    bool operator!=(const ConvertRow &o) const { return !(*this == o); }
};
