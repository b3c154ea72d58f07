// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader configuration module: one get and one set operation per
// parameter, the bulk read and write of the whole configuration with its
// numbered progress lines, and the reader-side procedures (EEPROM test,
// defaults, card query). All traffic goes through the command engine.
#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "reader/ReaderSettings.h"

class ucCOMM;
struct ParameterDescriptor;
enum class ParameterId;

/// Where progress lines go: the window's message view, the command line's stderr.
using MessageSink = std::function<void(const QString &)>;

class modBrix7 : public QObject
{
    Q_OBJECT
public:
    enum class EepromResult { Passed, Failed, Cancelled };
    /// What a bulk operation is doing when it reports progress.
    enum class Phase {
        Read,        ///< GetBrixInfo
        CompareRead, ///< SetBrixInfo's silent read of what the reader holds
        Write,       ///< SetBrixInfo's writes
    };
    Q_ENUM(Phase)

    explicit modBrix7(QObject *parent = nullptr) : QObject(parent) {}

    /// Answer of the card query "J".
    struct CardReading {
        enum class Status {
            NoAnswer,    ///< no "A" reply: the query failed
            Card,        ///< CardType 1-5 and CardID hold the card
            NoCard,      ///< the reader reported an empty field (type FF)
            UnknownType, ///< CardType holds the code the reader sent
        };
        Status status = Status::NoAnswer;
        qint32 CardType = 0;   ///< the type code sent; -1 when it held no hex digit
        QString CardID;

        bool ok() const { return status != Status::NoAnswer; }
    };

    /// Binds the module to its engine and its message sink (either may be
    /// null). The engine must outlive the module's use of it.
    void InitBrix7(ucCOMM *oComm, MessageSink sink);

    // --- Register access -------------------------------------------------------
    /// One register, from the image during a quick bulk read, else from the reader.
    bool ReadRegister(qint32 lAddr, quint8 &bValue);
    /// lCount registers from lAddr into bBuffer[lStart...]; -1 = the whole buffer.
    bool ReadRegisters(qint32 lAddr, QByteArray &bBuffer, qint32 lCount = -1, qint32 lStart = 0,
                       bool bTerminalChar = false);
    bool ReadRegString(qint32 lAddr, qint32 lSize, QByteArray &szValue);
    bool WriteRegString(qint32 lAddr, qint32 lSize, const QByteArray &szValue);
    /// Length of the text in bytes of the single-byte code page.
    static qint32 AnsiLen(const QString &szText);

    /// One register write of the last bulk write, in the order sent.
    struct RegisterWrite {
        qint32 lAddr;
        quint8 bValue;
        enum class Outcome {
            Acknowledged, ///< the reader answered "A"
            Unanswered,   ///< sent, but no "A" came: it may have reached the register all the same
            NotSent,      ///< the write stopped (Cancel, an unplug) before sending it
        };
        Outcome outcome;
    };
    /// Every register the last bulk write (SetBrixInfo, WriteDefaults) sent,
    /// up to the one it stopped at: what may have changed on the reader.
    const QList<RegisterWrite> &WriteJournal() const { return m_WriteJournal; }

    // --- Parameter codecs: get leaves the field alone on failure ---------------
    bool GetPrefix(QByteArray &szValue);
    bool SetPrefix(const QByteArray &szValue);
    bool GetPostfix(QByteArray &szValue);
    bool SetPostfix(const QByteArray &szValue);
    bool GetOnRemove(QByteArray &szValue);
    bool SetOnRemove(const QByteArray &szValue);
    bool GetBaudrate(qint32 &lValue);
    bool SetBaudrate(qint32 lValue);
    bool GetLanguage(qint32 &lValue);
    bool SetLanguage(qint32 lValue);
    bool GetTagFrequency(qint32 &lValue);
    /// Only values 0-3 fit the two bits; the register's other bits are kept.
    bool SetTagFrequency(qint32 lValue);
    bool GetUsbInterface(qint32 &lValue);
    bool SetUsbInterface(qint32 lValue);
    bool GetKeyboardOutput(bool &bValue);
    bool SetKeyboardOutput(bool bValue);
    bool GetBuzzerEnabled(bool &bValue);
    bool SetBuzzerEnabled(bool bValue);
    bool GetDelimiter(qint32 &lValue);
    bool SetDelimiter(qint32 lValue);
    bool GetDisplayCardType(bool &bValue);
    bool SetDisplayCardType(bool bValue);
    bool GetCardConvert(bool &bValue);
    bool SetCardConvert(bool bValue);
    bool GetUseRightKeypad(bool &bValue);
    bool SetUseRightKeypad(bool bValue);
    bool GetCardNumericSys(qint32 &lValue);
    bool SetCardNumericSys(qint32 lValue);
    bool GetCardNumericSeq(qint32 &lValue);
    bool SetCardNumericSeq(qint32 lValue);
    bool GetEMCardNumericSeq(qint32 &lValue);
    bool SetEMCardNumericSeq(qint32 lValue);
    bool GetCardFilter(qint32 index, CardFilterPair &pair);
    /// Normalises the caller's pair in place before writing it.
    bool SetCardFilter(qint32 index, CardFilterPair &pair);
    bool GetIDWithoutLeadingZeros(bool &bValue);
    bool SetIDWithoutLeadingZeros(bool bValue);
    /// A parameter of one register by its descriptor's register and codec
    /// (Byte, BaudCode, LowTwoBits and the switches), for a parameter that
    /// needs no codec of its own.
    bool GetByCodec(const ParameterDescriptor &d, ReaderSettings &settings);
    bool SetByCodec(const ParameterDescriptor &d, const ReaderSettings &settings);
    /// The number or switch of a one-register parameter, by its descriptor.
    bool GetNumber(ParameterId id, qint32 &lValue);
    bool SetNumber(ParameterId id, qint32 lValue);
    bool GetFlag(ParameterId id, bool &bValue);
    bool SetFlag(ParameterId id, bool bValue);
    bool GetCardInfo(qint32 index, ConvertEntry &entry);
    /// Fails without writing when the ID has more than 14 digits.
    bool SetCardInfo(qint32 index, const ConvertEntry &entry);

    // --- Bulk read and write ---------------------------------------------------
    /// Reads the whole configuration; Valid is true only when every step passed.
    bool GetBrixInfo(ReaderSettings &settings, bool bQuick);
    /// Writes the whole configuration; in quick mode only what differs.
    bool SetBrixInfo(ReaderSettings &settings, bool bQuick);
    /// A quick write for a host that has just read the reader: only what
    /// differs from current (what GetBrixInfo returned) is written, without
    /// reading the reader again.
    bool SetBrixInfo(ReaderSettings &settings, const ReaderSettings &current);
    /// What a quick read of a reader holding image gives, without a word to
    /// any reader and without a step line: every parameter's field of
    /// settings (the identity fields and Valid are left alone).
    bool DecodeImage(const RegisterImage &image, ReaderSettings &settings);
    /// The registers a quick write of settings would still change on a
    /// reader holding image, in the order it would write them: empty when
    /// the reader holds settings. The same comparison and encoding as the
    /// write's own, so a value the reader holds in another form that means
    /// the same (a switch held as any byte that reads as on) agrees, and a
    /// register the write never sends (a text's bytes after its end) is
    /// never asked for. Nothing is sent. False when the image does not
    /// decode.
    bool RegistersToWrite(const RegisterImage &image, const ReaderSettings &settings, QList<qint32> &registers);
    /// Forgets the last bulk write's journal (a write about to start).
    void ClearWriteJournal() { m_WriteJournal.clear(); }
    /// "Step 1.50 - text", unless silent or without a sink.
    void ShowStep(double dStep, const QString &szText, double dFraction = 0.0);
    /// One line to the message sink, silent or not: how an operation ended.
    void Log(const QString &szText) const;

    // --- Whole-reader procedures -------------------------------------------------
    /// Writes 0xA5 then 0xFF into every register and checks each by a dump.
    /// After every written block it stops ("Cancel") when StopEepromTest was
    /// called or stopRequested answers true; the engine's Cancel would cut
    /// the block in progress and is meant only for closing.
    EepromResult EepromTest(const std::function<bool()> &stopRequested = {});
    /// Asks the running EEPROM test to stop after the block in progress.
    void StopEepromTest() { m_bStopEeprom = true; }
    /// Loads the defaults into settings with loadDefaults and writes them;
    /// loaded runs between the two so the caller can show the record.
    bool WriteDefaults(ReaderSettings &settings,
                       const std::function<bool(ReaderSettings &)> &loadDefaults, bool bQuick,
                       const std::function<void(const ReaderSettings &)> &loaded = {});
    /// Asks the reader for the card in its field ("Empty" logged only with bShowEmpty).
    CardReading ReadCard(bool bShowEmpty);

    bool QuickRead() const { return m_bQuickRead; }
    bool ImageValid() const { return m_bImageValid; }
    bool Silent() const { return m_bSilent; }
    const RegisterImage &Image() const { return m_RegisterImage; }

Q_SIGNALS:
    /// The work of a bulk operation's phase: lDone of lTotal units, where a
    /// unit is one register read or written (the version and the product
    /// name count one each) and, in a quick read, one byte of the dump's two
    /// readings. A field cut short by its terminator counts whole. lDone
    /// reaches lTotal when the phase succeeds.
    void OnProgress(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    /// After each block the EEPROM test wrote: the pattern, the block's index
    /// within the pattern (0-31) and the number of blocks per pattern.
    void OnEepromProgress(quint8 bPattern, qint32 lBlock, qint32 lBlocks);

private:
    bool ImageReads() const { return m_bQuickRead && m_bImageValid; }
    bool ReadByte(qint32 lAddr, qint32 &lValue);
    bool ReadSwitch(qint32 lAddr, bool (*decode)(quint8), bool &bValue);
    bool WriteByte(qint32 lAddr, qint32 lValue);
    /// lCount bytes of bytes from lAddr, one register command each, into
    /// the journal; with bTerminalChar it stops after a 0x00 or 0xFF.
    bool WriteBytes(qint32 lAddr, const QByteArray &bytes, qint32 lCount, bool bTerminalChar);
    bool RunStep(double &dStep, const QString &szName, const std::function<bool()> &work);
    /// No engine bound, or the user cancelled: no further register command.
    bool Stopped() const;
    /// Stopped, or the port closed (the reader was unplugged): no further step.
    bool Interrupted() const;
    void BeginWork(qint32 lTotal);
    /// lUnits more done; nothing while the reads come from the image.
    void AddWork(qint32 lUnits);
    void SetWorkDone(qint32 lDone);
    /// A quick read's dump, its bytes reported as the phase's first units.
    bool DumpWithProgress(QByteArray &dump);

    bool GetVersionStep(ReaderSettings &settings);
    bool GetProductNameStep(ReaderSettings &settings);
    /// The parameters' steps of a read or, with bWrite, a write; a write
    /// leaves out what have (when given) holds already.
    bool ParameterSteps(ReaderSettings &settings, const ReaderSettings *have, bool bWrite, double &dStep);
    /// The write phase of SetBrixInfo: bCompare skips what current holds.
    bool WriteParameters(ReaderSettings &settings, const ReaderSettings &current, bool bCompare);
    bool EepromPattern(quint8 bPattern, const std::function<bool()> &stopRequested,
                       EepromResult &result);

    ucCOMM *m_oComm = nullptr; // outlives the module (see InitBrix7)
    MessageSink m_ShowMsg;
    RegisterImage m_RegisterImage{};
    QList<RegisterWrite> m_WriteJournal;
    /// RegistersToWrite runs: writes go into m_RegisterImage, the registers
    /// they change into m_DryChanges.
    bool m_dryRun = false;
    QList<qint32> m_DryChanges;
    bool m_bQuickRead = false;
    bool m_bImageValid = false;
    bool m_bSilent = false;
    bool m_bStopEeprom = false;
    Phase m_Phase = Phase::Read;
    qint32 m_lWorkDone = 0;
    qint32 m_lWorkTotal = 0;
};
