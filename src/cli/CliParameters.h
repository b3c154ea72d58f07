// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reader parameters by name for get and set: a name the parameter
// descriptors know, its value as a person reads and types it (control
// characters by name, "<STX>AB"), and a typed value laid into a record.
#include <QString>
#include <QStringList>

#include "reader/ParameterDescriptors.h"

namespace CliParameters {

/// The descriptor of a parameter named by its settings-file key or its
/// record name ("CardIDNumericSystem" or "CardNumericSys"), letter case
/// ignored; nullptr when none is.
const ParameterDescriptor *Find(const QString &szName);
/// Every parameter's settings-file key, in the order of the file's lines;
/// with bSettableOnly only those set takes.
QStringList Names(bool bSettableOnly = false);
/// What get prints: the value alone ("9600", "True", "<STX>AB"), or for
/// the filter and convert tables one "Key(n)=value" line per entry.
QStringList ValueLines(const ParameterDescriptor &d, const ReaderSettings &settings);
/// Every parameter, one "Key=value" line each, in the order of the file.
QStringList AllLines(const ReaderSettings &settings);
/// Whether set can take the parameter: the tables go through write FILE.
bool Settable(const ParameterDescriptor &d);
/// Lays szValue into settings; false (and *pszError) when it is no value of
/// the parameter's kind at all. Whether the register can hold it is the
/// value check's to say.
bool SetValue(const ParameterDescriptor &d, ReaderSettings &settings, const QString &szValue, QString *pszError);

} // namespace CliParameters
