// SPDX-License-Identifier: Apache-2.0
#pragma once
// The check a configuration passes before any of it is written to a reader.
// Both front ends run it before a write, a defaults write and a provisioning
// write, so a value the reader cannot hold never leaves it half-written.
#include <QStringList>

#include "reader/ReaderSettings.h"

struct FirmwareGates;

/// What the check found. Errors refuse the write; warnings are shown and the
/// values are written as they are.
struct ValueReport {
    /// Values a register cannot hold: "Language=300: out of range, the register holds 0-255",
    /// "Convert(3): card ID has 10 digits, 8 expected".
    QStringList Errors;
    /// Values that fit but that no choice of the window offers, in the
    /// window's own texts: "Language not found!", "Delimiter not found!".
    QStringList Warnings;

    bool ok() const { return Errors.isEmpty(); }
};

namespace ValueCheck {

/// Checks every parameter of settings by its rule (ParameterRules): a number
/// outside its register's range, a text or convert output over 16 bytes or
/// holding a byte that ends a text, a card ID (blanks trimmed) that is not
/// exactly its type's number of hexadecimal digits are errors; values no
/// choice offers are warnings. The delimiter "None" (3) is
/// offered only when gates says so; with gates nullptr (firmware not known)
/// it is taken as offered.
ValueReport Check(const ReaderSettings &settings, const FirmwareGates *gates = nullptr);

} // namespace ValueCheck
