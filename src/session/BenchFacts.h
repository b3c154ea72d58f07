// SPDX-License-Identifier: Apache-2.0
#pragma once
// What `doctor` looks at on the bench, gathered in one place from the
// machine: the udev rule, the serial ports and Brix HID devices with their
// groups and holders,
// the user's groups, ModemManager, the HID library, Default.ini and the
// configuration folder. BenchDoctor judges these facts; tests hand it facts
// of their own for what a test machine cannot show.
#include <QList>
#include <QString>
#include <QStringList>

struct BenchFacts {
    /// The rule's file name, as the packages install it.
    static constexpr const char *kRuleFile = "70-brix.rules";

    struct Holder {
        qint64 lPid = 0;
        QString szProgram;
    };
    /// A serial port, or the hidraw node of a Brix HID device.
    struct Port {
        QString szPort;           ///< "COM3 (ttyUSB0)", "HID device (hidraw2)"
        QString szPath;           ///< "/dev/ttyUSB0", "/dev/hidraw2"
        quint32 dwMode = 0;       ///< the node's mode bits
        quint32 dwGroupID = 0;
        QString szGroup;          ///< "dialout"
        bool bAccessible = true;  ///< this process may read and write the node
        bool bReaderDevice = false; ///< a Brix USB device, which the udev rule matches
        bool bHeld = false;       ///< another program keeps it from us (exclusive or locked)
        QList<Holder> holders;    ///< who keeps it: the lock's owner, else the processes that have it open
    };

    QStringList ruleFolders;  ///< where udev reads rules, in its order
    QStringList ruleFiles;    ///< the rule files found there
    QList<Port> ports;
    QString szUser;
    QList<quint32> sessionGroups; ///< the groups this login has
    QList<quint32> accountGroups; ///< the groups the account has, a new login included
    QList<qint64> modemManagerPids;
    bool bHidLoaded = false;
    QString szHidFile;        ///< the library file it loads, or the one that would not
    QString szHidProblem;     ///< why it did not load; empty when none was found at all
    QStringList hidCandidates; ///< where the library is looked for
    QString szDefaultIni;     ///< where Default.ini was looked for or found
    bool bDefaultIniFound = false;
    QString szDefaultIniError; ///< why it is no settings file; empty when it is one
    QString szConfigFolder;
    bool bConfigWritable = false;

    /// The facts of this machine, for this process's user.
    static BenchFacts Gather();
};
