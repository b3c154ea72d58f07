// SPDX-License-Identifier: Apache-2.0
#pragma once
// The state of one Plexio component, with the values a new instance starts
// from. The component owns exactly one of these.
#include <memory>

#include <QString>
#include <QtGlobal>

#include "base/clsTimeout.h"

struct PlexioState
{
    static constexpr qint32 DefaultVendorID = 0x2B17;
    static constexpr qint32 DefaultProductID = 0x0005;

    bool m_bUserMode = false;            ///< runs inside the application, not a designer
    bool m_bLibraryLoaded = false;
    qint32 m_hPlex = 0;                  ///< library handle; 0 = none
    QString m_szCommPort;                ///< device name that opening uses
    qint32 m_lInputLen = 0;              ///< 0 = all pending
    qint32 m_lInputMode = 1;             ///< 1 = bytes, any other value text
    qint32 m_lCommEvent = 0;
    bool m_bCmdRunning = false;
    bool m_bDataChannelBusy = false;
    std::unique_ptr<clsTimeout> m_oTimeout; ///< made on first use
    bool m_bCancelCmd = false;
    qint16 m_iBusyCount = 0;
    bool m_bRTSEnable = false;
    qint32 m_lRThreshold = 0;
    qint32 m_lSThreshold = 0;
    qint32 m_lInBufferSize = 2048;
    qint32 m_lOutBufferSize = 2048;
    qint32 m_lBaudRate = 19200;          ///< the interface module's serial side
    qint32 m_lKavoSerialTo = 0;
    qint32 m_lKavoPS2To = 0;
    qint32 m_lKavoHIDExTo = 0;
    bool m_bKeyboardExist = false;
    bool m_bCmdNotSupported = false;
    bool m_bKavoCmdSetEnabled = true;
    qint32 m_lDefaultVendorID = DefaultVendorID;
    qint32 m_lDefaultProductID = DefaultProductID; ///< -1 = any product
    bool m_bHasUSBIDFuncs = false;       ///< plexAddNewUSBID found
    bool m_bHasDeviceStringFuncs = false; ///< plexGetDeviceUSBID found
    bool m_bHasReportFuncs = false;      ///< plexFlushQueue found
    bool m_bHasDeviceChangeFuncs = false; ///< plexCheckDevicesIsChanged found
    bool m_bNewDevicePlugin = false;
    bool m_bHIDControlMode = false;      ///< stream traffic uses the control channel
    bool m_bSendHIDCmdNAK = false;
};
