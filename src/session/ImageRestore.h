// SPDX-License-Identifier: Apache-2.0
#pragma once
// A register image saved by `dump --binary`, turned back into a
// configuration: restore writes what the image's registers mean, through
// the value check and the bulk write, so only the registers the
// configuration owns are written and a value no register should hold is
// refused before any is.
#include <QString>

#include "reader/ReaderSettings.h"

class modBrix7;

namespace ImageRestore {

/// Reads the image file; false and *pszError when it cannot be read or
/// does not hold exactly 512 bytes.
bool Load(const QString &szPath, RegisterImage &image, QString *pszError);

/// The configuration the image holds, for the reader whose configuration
/// is current: every parameter as a quick read of the image decodes it,
/// the identity current's, so that reader's firmware gates apply.
bool Decode(modBrix7 &module, const RegisterImage &image, const ReaderSettings &current,
            ReaderSettings &target);

} // namespace ImageRestore
