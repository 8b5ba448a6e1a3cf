// tshark's ISOBUS dissector, which decodes the same transport protocol, reads
// a bus trace of two stacks written as a SocketCAN capture.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <sstream>

#include "kelvornStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "support/StackFixture.h"
#include "support/TestSupport.h"

namespace j1939test {
namespace {

// SocketCAN marks a 29-bit identifier with the top bit of the 32-bit id field. Without it the
// frame would be taken for a standard 11-bit one.
constexpr uint32_t kCanExtendedFlag = 0x80000000u;

// Writes one capture record per trace entry. No device is opened: the dead handle only supplies
// the link type and the snapshot length for the file header. A failed ASSERT leaves just this
// function, and the caller carries on.
void WriteCapture(const std::vector<tTraceEntry>& trace, const std::string& path) {
    pcap_t* dead = pcap_open_dead(DLT_CAN_SOCKETCAN, 65535);
    ASSERT_NE(dead, nullptr);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const tTraceEntry& entry : trace) {
        // The SocketCAN layout: four id bytes, the length at offset 4, three bytes left zero, then
        // eight data bytes from offset 8. For example, id 0x18EF3021 becomes 0x98EF3021 with the
        // flag and is stored as 98 EF 30 21.
        uint8_t frame[16] = {};
        const uint32_t id = (entry.Frame.Id & 0x1FFFFFFFu) | kCanExtendedFlag;  // big-endian on the wire
        frame[0] = static_cast<uint8_t>(id >> 24);
        frame[1] = static_cast<uint8_t>(id >> 16);
        frame[2] = static_cast<uint8_t>(id >> 8);
        frame[3] = static_cast<uint8_t>(id);
        frame[4] = entry.Frame.Length;
        std::copy(entry.Frame.Data.begin(), entry.Frame.Data.begin() + entry.Frame.Length, frame + 8);
        pcap_pkthdr header{};
        // Trace times are in milliseconds, so 1234 becomes 1 second and 234000 microseconds.
        header.ts.tv_sec = static_cast<time_t>(entry.Time / 1000);
        header.ts.tv_usec = static_cast<suseconds_t>((entry.Time % 1000) * 1000);
        header.caplen = header.len = sizeof frame;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame);
    }
    // Closing the dumper flushes the capture, which has to happen before tshark reads the file.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

// Returns one row per line tshark prints, with the cells in the order of the fields array. The
// test addresses cells by position, from row[0] for the control byte to row[8] for the reassembled
// data, so a change of order here has to be followed there.
std::vector<std::vector<std::string>> Decode(const std::string& path) {
    const char* fields[] = {"isobus.transport_protocol.control_byte",
                            "isobus.transport_protocol.request_to_send.total_size",
                            "isobus.transport_protocol.request_to_send.number_of_packets",
                            "isobus.transport_protocol.request_to_send.pgn",
                            "isobus.transport_protocol.request_to_send.number_of_packets_that_can_be_sent",
                            "isobus.transport_protocol.request_to_send.next_packet_number",
                            "isobus.transport_protocol.end_of_message_acknowledgement.total_size",
                            "isobus.transport_protocol.connection_abort.abort_reason",
                            "isobus.reassembled.data"};
    // The -d option hands the CAN payload to the ISOBUS dissector, and -n turns name resolution
    // off. The separator is quoted because the shell would take a bare bar for a pipe.
    std::string command = "tshark -n -r '" + path + "' -d can.subdissector,isobus -T fields -E separator='|'";
    for (const char* field : fields) command += std::string(" -e ") + field;
    int status = -1;
    const std::string output = keltest::runCommand(command + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << command;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');) row.push_back(cell);
        // getline yields no cell after a final separator, so a line whose last field is empty
        // comes out short. Padding to nine cells keeps row[8] valid for frames without reassembled
        // data.
        row.resize(std::size(fields));
        rows.push_back(row);
    }
    return rows;
}

// Two lowercase digits per byte without separators, to compare directly with the text of the
// reassembled field.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

TEST(J1939Tshark, ConnectionModeTransfersDecodeAsSent) {
    cTestBus bus;
    tNode a = AddNode(bus);
    tNode b = AddNode(bus);
    auto output = MakeDriverObj(a, true, qvJ1939::kKindQueued, 0x18EF3021u);
    auto input = MakeStream(b, false);
    input->SourceAddress = 0x30;
    // The receiver grants 16 packets at a time. The 1785 bytes below fill 255 packets of 7, so the
    // first transfer needs 16 grants: 15 full windows and one of 15 packets.
    const uint32_t window = 16;
    cEnsStatus status;
    qvJ1939::SetProperty(input, qvJ1939::kPropNumPacketsRecv, &window, 4, status);

    const auto message = CountingPayload(1785);
    auto record = J1939Record(0x18EF3021u, message);
    qvJ1939::WriteFrames(a.Task, output, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                         status);
    bus.Run(1000);
    const auto delivered = ReadAll(input);
    ASSERT_EQ(delivered.size(), 1u);
    // A second transfer whose data never arrives: the receiver aborts after T2.
    bus.Drop(IdIs(0x1CEB3021u), 1000);
    record = J1939Record(0x18EF3021u, CountingPayload(20));
    qvJ1939::WriteFrames(a.Task, output, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                         status);
    bus.Run(2000);
    ASSERT_FALSE(status.IsFatal());

    keltest::TempDir folder;
    const std::string path = folder.file("transfer.pcap");
    WriteCapture(bus.Trace(), path);
    const auto rows = Decode(path);
    const auto& trace = bus.Trace();
    // Frame i is compared with row i below, which only makes sense when tshark printed exactly one
    // line per frame.
    ASSERT_EQ(rows.size(), trace.size());

    int rts = 0, cts = 0, eoma = 0, aborts = 0, reassembled = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const tBusFrame& f = trace[i].Frame;
        const auto& row = rows[i];
        SCOPED_TRACE(FormatTraceLine(trace[i]));
        // Bits 16 to 23 of the identifier tell connection management (0xEC) from data packets
        // (0xEB). Only a frame that is not connection management is looked at for a reassembled
        // message.
        if (((f.Id >> 16) & 0xFF) != 0xEC) {
            if (!row[8].empty()) {
                ++reassembled;
                // The expected text is the PGN, with the same digits as in row[3], followed by the
                // message. The 16 header bytes of the delivered record are skipped, and the cut at
                // 1785 leaves out the padding behind the payload.
                EXPECT_EQ(row[8], "00ef00" + Hex(std::vector<uint8_t>(delivered[0].begin() + 16,
                                                                      delivered[0].begin() + 16 + 1785)));
            }
            continue;
        }
        EXPECT_EQ(row[0], std::to_string(f.Data[0]));
        // Low byte first: 1785 is 0x06F9 and travels as F9 06. The value is used only for the
        // request to send; in a clear to send the same bytes hold the packet count and the next
        // packet number.
        const uint32_t size = f.Data[1] | (f.Data[2] << 8);
        switch (f.Data[0]) {
        case 16:
            ++rts;
            EXPECT_EQ(row[1], std::to_string(size));
            EXPECT_EQ(row[2], std::to_string(f.Data[3]));
            EXPECT_EQ(row[3], "0x00ef00");
            break;
        case 17:
            ++cts;
            EXPECT_EQ(row[4], std::to_string(f.Data[1]));
            EXPECT_EQ(row[5], std::to_string(f.Data[2]));
            break;
        case 19:
            ++eoma;
            EXPECT_EQ(row[6], "1785");
            break;
        case 255:
            ++aborts;
            // Reason 3 is the timeout, sent by the receiver when the data of the second transfer
            // fails to come.
            EXPECT_EQ(row[7], "3");
            break;
        default:
            ADD_FAILURE() << "unexpected control byte";
        }
    }
    EXPECT_EQ(rts, 2);
    // 16 grants for the 255 packets of the first transfer and one for the 3 packets of the second.
    EXPECT_EQ(cts, 17);
    EXPECT_EQ(eoma, 1);
    EXPECT_EQ(aborts, 1);
    // Only the first transfer completes, so tshark may show reassembled data exactly once.
    EXPECT_EQ(reassembled, 1);
    EXPECT_EQ(TakeCommState(input), kelvornErrJ1939TimeoutT2);
}

}  // namespace
}  // namespace j1939test
