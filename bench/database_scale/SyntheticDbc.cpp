/*
 * Writes a DBC file of a chosen size section by section: header, frames with their signals,
 * comments, attributes and value tables. writeSyntheticDbc rounds the signals up to whole frames
 * and runs over the frame numbers once per section. Names and identifiers follow from the frame
 * number alone, so later sections refer to the right frames without a table, and equal sizes give
 * equal text.
 */
#include "SyntheticDbc.h"

#include <filesystem>
#include <fstream>

namespace kelbench {

namespace {

// Standard identifiers while they last, then extended ones (bit 31 set).
unsigned long dbcIdentifier(int frame) {
    // The last standard identifier is 0x100 + 0x6FF = 0x7FF, the largest 11 bits hold; frame 0x700
    // becomes 0x10700 with bit 31 set.
    return frame < 0x700 ? 0x100ul + static_cast<unsigned long>(frame)
                         : 0x80000000ul | (0x10000ul + static_cast<unsigned long>(frame));
}

bool multiplexed(int frame) { return frame % 5 == 4; }

// A plain frame: ten 6-bit signals; a multiplexed one: a 4-bit switch at
// bit 0, two static signals and seven 16-bit signals on three switch values.
void writeFrame(std::ofstream& out, int f) {
    out << "BO_ " << dbcIdentifier(f) << " Frame" << f << ": 8 Node1\n";
    if (!multiplexed(f)) {
        // Start bits run 0, 6, ... 54, so the last signal ends at bit 59 of 64.
        for (int s = 0; s < kSignalsPerFrame; ++s)
            out << " SG_ F" << f << "_S" << s << " : " << s * 6 << "|6@1+ (0.5,-10) [-10|21.5] \"km/h\" Node2\n";
    } else {
        out << " SG_ F" << f << "_S0 M : 0|4@1+ (1,0) [0|15] \"\" Node2\n";
        out << " SG_ F" << f << "_S1 : 4|8@1- (1,0) [-128|127] \"\" Node2\n";
        out << " SG_ F" << f << "_S2 : 12|4@1+ (1,0) [0|15] \"\" Node2\n";
        // Signals 3, 4, 5 share bit 16 under m0, m1, m2, signals 6 to 8 share bit 32, and signal 9
        // is m0 at bit 48.
        for (int s = 3; s < kSignalsPerFrame; ++s)
            out << " SG_ F" << f << "_S" << s << " m" << s % 3 << " : " << 16 + (s - 3) / 3 * 16 << "|16@1+ (0.1,0) [0|6553.5] \"V\" Node2\n";
    }
    out << "\n";
}

}  // namespace

bool writeSyntheticDbc(const std::string& path, int signals) {
    if (std::filesystem::exists(path)) return true;
    // Rounds up: 1001 signals make 101 frames.
    const int frames = (signals + kSignalsPerFrame - 1) / kSignalsPerFrame;
    std::ofstream out(path);
    out << "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: Node1 Node2\n\n";
    for (int f = 0; f < frames; ++f) writeFrame(out, f);
    for (int f = 0; f < frames; ++f) {
        out << "CM_ BO_ " << dbcIdentifier(f) << " \"Frame number " << f << "\";\n";
        out << "CM_ SG_ " << dbcIdentifier(f) << " F" << f << "_S1 \"Second signal of frame " << f << "\";\n";
    }
    out << "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
           "BA_DEF_ SG_ \"GenSigStartValue\" INT 0 65535;\n"
           "BA_DEF_ BU_ \"NodeLayer\" STRING ;\n"
           "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
           "BA_DEF_DEF_ \"GenSigStartValue\" 0;\n"
           "BA_DEF_DEF_ \"NodeLayer\" \"\";\n";
    for (int f = 0; f < frames; ++f) {
        out << "BA_ \"GenMsgCycleTime\" BO_ " << dbcIdentifier(f) << " " << 10 * (1 + f % 10) << ";\n";
        out << "BA_ \"GenSigStartValue\" SG_ " << dbcIdentifier(f) << " F" << f << "_S2 3;\n";
    }
    for (int f = 0; f < frames; ++f)
        out << "VAL_ " << dbcIdentifier(f) << " F" << f << "_S2 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Unknown\" ;\n";
    // Closing flushes the stream, so a late write error still shows in the result.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kelbench
