// SPDX-License-Identifier: Apache-2.0
// The register image decoder on arbitrary 512-byte images, through the
// module's own quick read and register write against the simulated reader
// held in memory. Decoding, encoding and decoding again gives the first
// decoding, the image decoded alone gives the same record, and the write
// touches only the registers the record owns (and of the tag-frequency
// register only its two bits).
//
// Input: the image; a shorter input is padded with erased registers.
#include "FuzzTargets.h"

#include <set>

#include "SettingsCompare.h"
#include "SimReader.h"
#include "protocol/ucCOMM.h"
#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"
#include "support/MemoryTransport.h"

namespace {

/// The registers a record's fields live in.
const std::set<int> &OwnedRegisters()
{
    using namespace RegisterCodecs;
    static const std::set<int> owned = [] {
        std::set<int> regs;
        auto span = [&regs](int from, int count) {
            for (int r = from; r < from + count; ++r)
                regs.insert(r);
        };
        span(RegConvertTable, ConvertEntryCount * ConvertEntrySize);
        span(RegOutputStrings, ConvertEntryCount * StringFieldSize);
        for (int reg : {RegPrefix, RegPostfix, RegOnRemove})
            span(reg, StringFieldSize);
        for (int i = 0; i < FilterCount; ++i)
            span(filterRegister(i), 2);
        for (int reg : {RegBuzzerEnabled, RegCardNumericSeq, RegEMCardNumericSeq, RegDelimiter,
                        RegBaudrate, RegLanguage, RegUsbInterface, RegDisplayCardType,
                        RegCardConvert, RegUseRightKeypad, RegCardNumericSys,
                        RegIDWithoutLeadingZeros, RegTagFrequency, RegKeyboardOutput})
            regs.insert(reg);
        return regs;
    }();
    return owned;
}

/// The module on an engine whose only port is a simulated reader answering
/// every frame at once.
struct Rig
{
    MemoryTransport mem{{QStringLiteral("MEM1")}};
    ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
    SimReader sim;
    modBrix7 brix;

    explicit Rig(const SimReader::Registers &image)
    {
        sim.setRegisters(image);
        engine.setCommPort(QStringLiteral("MEM1"));
        engine.setPortOpen(true);
        engine.setMSCommMode(false);
        mem.onWrite = [this](const QByteArray &bytes) { sim.receive(bytes); };
        QObject::connect(&sim, &SimReader::output, &sim,
                         [this](const QByteArray &bytes, int) { mem.feed(bytes); });
        brix.InitBrix7(&engine, nullptr);
    }
    ReaderSettings Read()
    {
        ReaderSettings s;
        FUZZ_CHECK(brix.GetBrixInfo(s, true), "the quick read failed");
        return s;
    }
};

} // namespace

int fuzz::RegisterImage(const std::uint8_t *data, std::size_t size)
{
    SimReader::Registers image;
    image.fill(0xFF);
    std::copy_n(data, std::min(size, image.size()), image.begin());

    Rig rig(image);
    const ReaderSettings first = rig.Read();
    FUZZ_CHECK(first.Valid, "a complete quick read gave an invalid record");

    // The image decoded alone (as restore decodes a saved dump) means what
    // the quick read of a reader holding it gave.
    ReaderSettings decoded = first;
    decoded.CardInfo = {};
    decoded.Prefix = decoded.Postfix = decoded.OnRemove = QByteArray("?");
    FUZZ_CHECK(rig.brix.DecodeImage(image, decoded), "the image did not decode");
    const QString decodedField = firstDifference(first, decoded);
    FUZZ_CHECK(decodedField.isEmpty(), QStringLiteral("%1 decodes differently from the image alone").arg(decodedField));

    // Every parameter written register by register, onto the same reader.
    ReaderSettings toWrite = first;
    FUZZ_CHECK(rig.brix.SetBrixInfo(toWrite, false), "the write of a decoded record failed");
    for (int reg : rig.sim.writes())
        FUZZ_CHECK(OwnedRegisters().count(reg) != 0,
                   QStringLiteral("register %1, which no field owns, was written").arg(reg));
    for (int reg = 0; reg < SimReader::kRegisterCount; ++reg) {
        if (OwnedRegisters().count(reg) == 0)
            FUZZ_CHECK(rig.sim.reg(reg) == image[reg], QStringLiteral("register %1 changed").arg(reg));
    }
    FUZZ_CHECK((rig.sim.reg(RegisterCodecs::RegTagFrequency) & 0xFC)
                   == (image[RegisterCodecs::RegTagFrequency] & 0xFC),
               "the bits beside the tag frequency changed");

    const ReaderSettings second = rig.Read();
    const QString field = firstDifference(first, second);
    FUZZ_CHECK(field.isEmpty(), QStringLiteral("%1 decodes differently after the write").arg(field));
    FUZZ_CHECK(first == second, "the record compares unequal after the write");
    return 0;
}
