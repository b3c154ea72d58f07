#pragma once
// The parameters whose values differ between two configurations, each named
// by its settings-file key, with both values in a form a person can read.
#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"

struct SettingDifference {
    QString key;        ///< "Baudrate", "Prefix", "Filter_Start(3)", "Convert(2)"
    QString readerValue;
    QString fileValue;
};

QVector<SettingDifference> diffSettings(const ReaderSettings &reader, const ReaderSettings &file);
