// SPDX-License-Identifier: Apache-2.0
#pragma once
// The per-user settings store: remembered port numbers, and the port and rate
// where a scan last found a reader. One file under the application's name,
// whatever the host program sets as its organisation.
#include <QSettings>

#include "transport/clsCommError.h"

class UserStore : public QSettings
{
public:
    UserStore()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, clsCommError::ApplicationName(),
                    clsCommError::ApplicationName())
    {
    }
};
