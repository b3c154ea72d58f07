// SPDX-License-Identifier: Apache-2.0
#pragma once
// The output directions an interface module reports for command 5: bit 0
// serial, bit 1 PS/2, bit 2 HID extension, bit 4 keyboard present.
#include <QtGlobal>

struct KavoIODirect
{
    qint32 lSerial = 0;
    qint32 lPS2 = 1;
    qint32 lHIDEx = 1;
    bool bKeyboard = false;

    /// A module whose serial bit is clear routes to PS/2 and HID extension.
    static KavoIODirect FromByte(quint8 bDirect)
    {
        KavoIODirect d;
        d.bKeyboard = (bDirect & 0x10) != 0;
        if (bDirect & 0x01) {
            d.lSerial = 1;
            d.lPS2 = (bDirect >> 1) & 1;
            d.lHIDEx = (bDirect >> 2) & 1;
        }
        return d;
    }
};
