/*
 * A program of one's own, written against the public headers: frames,
 * signals and a LIN schedule on a simulated installation with a two-port
 * CAN board ("CAN1", "CAN2" on one bus) and a two-port LIN board ("LIN1",
 * "LIN2" on another). The databases it uses it writes itself into the
 * folder named by its argument. Prints "FAILED ..." for every check that
 * does not hold and exits with 1 then; ends with "Done.".
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvorn.h"

/* CHECK alone raises this count. The run goes on after a failed check, and main turns a non-zero
   count into the last line "FAILED" and exit code 1. */
static int failures;

/* The condition is evaluated once, so it may hold a call such as ReadFrames; the message arguments
   are evaluated only when it fails. A failed check does not leave the function: code that cannot
   go on has to return by itself, as WriteText does for a null file. The do/while wrapper makes the
   macro one statement, so it can be the braceless loop body in LinSchedule. */
#define CHECK(condition, ...)                                     \
    do {                                                          \
        if (!(condition)) {                                       \
            ++failures;                                           \
            printf("FAILED line %d: ", __LINE__);                 \
            printf(__VA_ARGS__);                                  \
            printf("\n");                                         \
        }                                                         \
    } while (0)

/* The text sits in one static buffer that the next call overwrites, so one printf can show the
   text of one status at most. */
static const char* Text(tApiStatus status) {
    static char text[1024];
    qvStatusToString(status, sizeof text, text);
    return text;
}

/* The result is kept in got_ because the macro uses it three times while the call must run once. */
#define EXPECT_STATUS(expected, call)                                                              \
    do {                                                                                           \
        const tApiStatus got_ = (call);                                                            \
        CHECK(got_ == (expected), "%s: 0x%08X (%s)", #call, (unsigned)got_, Text(got_));          \
    } while (0)

/* ---- frame records (kelvorn.h) */

static uint32_t RecordSize(uint32_t length) { return length == 0 ? 24 : 16 + ((length + 7) & ~7u); }

/* Appends one record at `at`; its size. */
static uint32_t PutFrame(uint8_t* at, uint32_t identifier, uint8_t type, const uint8_t* payload, uint8_t length) {
    /* A record is a 16-byte header plus the payload rounded up to 8 bytes, and an empty frame
       still takes those 8: lengths 0, 4 and 8 give 24 bytes, 64 gives 80. The caller must provide
       that much room at `at`. */
    const uint32_t size = RecordSize(length);
    /* Zeroes what is not set below: the timestamp in bytes 0 to 7, bytes 13 and 14, and the
       padding behind the payload. */
    memset(at, 0, size);
    memcpy(at + 8, &identifier, 4);
    at[12] = type;
    at[15] = length;
    /* An empty frame may come with a NULL payload, which must not reach memcpy even for zero
       bytes. */
    if (length) memcpy(at + 16, payload, length);
    return size;
}

/* One decoded record. GetFrames fills `length` bytes of the payload and leaves the rest as it was,
   so comparisons must stop at the length. */
struct tFrame {
    uint64_t timestamp;
    uint32_t identifier;
    uint8_t type;
    uint8_t length;
    uint8_t payload[64];
};

/* Splits a buffer into frames; the number found. */
static int GetFrames(const uint8_t* buffer, uint32_t size, struct tFrame* frames, int most) {
    int count = 0;
    uint32_t at = 0;
    /* A tail too short for the 16-byte header ends the walk, and so does a full `frames` array;
       records behind that point are not reported. */
    while (at + 16 <= size && count < most) {
        struct tFrame* f = &frames[count++];
        /* The fields are copied with memcpy because the byte buffer need not be aligned for 64-bit
           or 32-bit access. */
        memcpy(&f->timestamp, buffer + at, 8);
        memcpy(&f->identifier, buffer + at + 8, 4);
        f->type = buffer[at + 12];
        f->length = buffer[at + 15] <= 64 ? buffer[at + 15] : 64;
        memcpy(f->payload, buffer + at + 16, f->length);
        /* The step uses the length byte as it stands in the record, not the value capped at 64,
           because the record's size follows from the former. */
        at += RecordSize(buffer[at + 15]);
    }
    return count;
}

/* Reads from a stream or queued input until `wanted` frames came or 5 s passed. */
static int ReadFrames(tSessionRef session, struct tFrame* frames, int wanted) {
    /* Holds 16 records with 64 payload bytes, or 53 of the 24-byte ones. */
    uint8_t buffer[80 * 16];
    int count = 0;
    for (int round = 0; round < 50 && count < wanted; ++round) {
        uint32_t bytes = 0;
        /* Fifty rounds of 0.1 s make the 5 s limit. A time-out is an accepted result, and its
           bytes are still decoded, since such a read may return the frames that came so far. */
        const tApiStatus status = qvReadFrame(session, buffer, sizeof buffer, 0.1, &bytes);
        CHECK(status == 0 || status == kelvornErrTimeout, "read: 0x%08X (%s)", (unsigned)status, Text(status));
        /* Frames read beyond the wanted number are dropped here, and a later call does not get
           them back. */
        count += GetFrames(buffer, bytes, frames + count, wanted - count);
    }
    return count;
}

/* Returns 0 after recording the failure. The callers test for that and leave their section, so the
   sections after it still run. */
static tSessionRef Open(const char* database, const char* list, const char* interfaceName, uint32_t mode) {
    tSessionRef session = 0;
    const tApiStatus status = qvCreateSession(database, "", list, interfaceName, mode, &session);
    CHECK(status == 0, "session on %s for \"%s\" (mode %u): 0x%08X (%s)", interfaceName, list, (unsigned)mode,
          (unsigned)status, Text(status));
    return status == 0 ? session : 0;
}

static void WriteText(const char* path, const char* text) {
    FILE* file = fopen(path, "w");
    CHECK(file != NULL, "cannot write %s", path);
    if (!file) return;
    fputs(text, file);
    fclose(file);
}

/* ---- frames */

static void StreamFrames(void) {
    const tSessionRef input = Open(":memory:", "", "CAN2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", "", "CAN1", qvMode_FrameOutStream);
    if (!input || !output) return;
    /* The input has to run before the first write, or frames could pass the bus unseen. The output
       gets no qvStart; its write is expected to succeed without one. */
    EXPECT_STATUS(0, qvStart(input, 0));

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t buffer[24 * 4];
    uint32_t size = 0;
    /* Payloads of 8, 4 and 0 bytes each make a 24-byte record, so `size` ends at 72. The second
       test below relies on this when it sends the first two records as 2 * 24 bytes. */
    size += PutFrame(buffer + size, 0x123, 0x00, data, 8);
    size += PutFrame(buffer + size, 0x1ABCDE | 0x20000000u, 0x00, data, 4);
    size += PutFrame(buffer + size, 0x7FF, 0x00, NULL, 0);
    EXPECT_STATUS(0, qvWriteFrame(output, buffer, size, 1.0));
    struct tFrame got[3];
    CHECK(ReadFrames(input, got, 3) == 3, "three frames cross the bus");
    CHECK(got[0].identifier == 0x123 && got[0].length == 8 && memcmp(got[0].payload, data, 8) == 0, "first frame");
    CHECK(got[1].identifier == (0x1ABCDE | 0x20000000u) && got[1].length == 4, "extended frame");
    CHECK(got[2].identifier == 0x7FF && got[2].length == 0, "empty frame");
    CHECK(got[0].timestamp < got[1].timestamp && got[1].timestamp < got[2].timestamp,
          "each frame is stamped when it passed the bus");

    /* A read whose time-out ends first still returns what it read. */
    EXPECT_STATUS(0, qvWriteFrame(output, buffer, 2 * 24, 1.0));
    uint32_t bytes = 0;
    tApiStatus status = 0;
    uint32_t total = 0;
    /* Up to 72 bytes are asked for while only 48 are on their way, so the read cannot be filled
       and has to time out. `total` is tested first: once both frames are in, the loop ends without
       another read and `status` still holds the time-out. A read that returned 0 would end the
       loop too and fail the check below. */
    while (total < 48 && (status = qvReadFrame(input, buffer + total, 3 * 24 - total, 0.2, &bytes)) == kelvornErrTimeout)
        total += bytes;
    CHECK(status == kelvornErrTimeout && total == 48, "time-out with two frames: 0x%08X, %u bytes", (unsigned)status,
          (unsigned)total);

    /* A CAN FD frame does not go out on a CAN interface. */
    uint8_t wide[80];
    uint8_t zeros[64] = {0};
    /* 64 payload bytes make a record of 16 + 64 = 80 bytes, just the size of `wide`. */
    PutFrame(wide, 0x55, 0x18, zeros, 64);
    EXPECT_STATUS(kelvornErrPayloadLength, qvWriteFrame(output, wide, sizeof wide, 1.0));
    qvClear(output);
    qvClear(input);
}

static void QueuedFrames(const char* dbc) {
    const tSessionRef input = Open(dbc, "Engine", "CAN2", qvMode_FrameInQueued);
    const tSessionRef output = Open(dbc, "Engine", "CAN1", qvMode_FrameOutQueued);
    if (!input || !output) return;
    EXPECT_STATUS(0, qvStart(input, 0));
    const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    uint8_t record[24];
    /* 0x124 is 292, an identifier that the database written by main does not contain. The session
       was opened for Engine, which is 256 or 0x100 there. */
    PutFrame(record, 0x124, 0x00, data, 8);
    EXPECT_STATUS(kelvornErrBadArgument, qvWriteFrame(output, record, sizeof record, 1.0));
    PutFrame(record, 0x100, 0x00, data, 8);
    EXPECT_STATUS(0, qvWriteFrame(output, record, sizeof record, 1.0));
    struct tFrame got[1];
    /* The input is asked for one frame, so the first to arrive is judged. Had the refused record
       gone out, 0x124 would have come first. */
    CHECK(ReadFrames(input, got, 1) == 1 && got[0].identifier == 0x100 && memcmp(got[0].payload, data, 8) == 0,
          "only the session's frame goes out");
    qvClear(output);
    qvClear(input);
}

/* ---- signals */

static void Signals(const char* dbc) {
    const char* list = "Engine.Speed,Engine.Temp";
    const tSessionRef input = Open(dbc, list, "CAN2", qvMode_SignalInSinglePoint);
    const tSessionRef output = Open(dbc, list, "CAN1", qvMode_SignalOutSinglePoint);
    if (!input || !output) return;
    EXPECT_STATUS(0, qvStart(input, 0));
    /* By the scaling in the database these become raw 123.4 / 0.1 = 1234 for Speed and -12 + 40 =
       28 for Temp. The values follow the order of the signal list. */
    const double written[2] = {123.4, -12.0};
    EXPECT_STATUS(0, qvWriteSignalSinglePoint(output, written, sizeof written));
    double values[2] = {0, 0};
    uint64_t stamps[2] = {0, 0};
    /* A zero timestamp serves as the mark that no frame has arrived yet. With waits of up to 10
       ms, 500 rounds give the frame about 5 s. */
    for (int round = 0; round < 500 && stamps[0] == 0; ++round) {
        EXPECT_STATUS(0, qvReadSignalSinglePoint(input, values, sizeof values, stamps, sizeof stamps));
        /* Until the interface received a frame, or 10 ms. */
        uint32_t received = 0;
        /* The result of the wait is ignored because the next read decides whether the frame is
           there. */
        if (stamps[0] == 0) (void)qvWait(input, 0x8003, 0, 0.01, &received);
    }
    CHECK(stamps[0] != 0, "the frame arrived");
    /* Speed is checked within a range because a scale of 0.1 has no exact binary form. Temp has
       scale 1 and whole numbers, so it must come back exactly. */
    CHECK(values[0] > 123.39 && values[0] < 123.41 && values[1] == -12.0, "values %f %f", values[0], values[1]);

    /* Buffers for fewer values than the list: "buffer too small". */
    const tApiStatus small = qvReadSignalSinglePoint(input, values, sizeof values[0], NULL, 0);
    CHECK(small == kelvornErrFrameWriteTooShort, "small buffer: 0x%08X", (unsigned)small);
    CHECK(strstr(Text(small), "buffer too small") != NULL, "its text: %s", Text(small));
    /* Writing into an input session is not offered. */
    const tApiStatus wrong = qvWriteSignalSinglePoint(input, written, sizeof written);
    /* The write must be refused by its status and also explained by its text, so both are pinned. */
    CHECK(wrong == kelvornErrWaitNotOutputQueue && strstr(Text(wrong), "not offered") != NULL, "%s", Text(wrong));
    qvClear(output);
    qvClear(input);

    /* A multiplexed frame: page 2 carries B, Motorola, scaled by 0.5. */
    const tSessionRef convert = Open(dbc, "Mux.Page,Mux.B", "", qvMode_SignalConversionSinglePoint);
    if (!convert) return;
    /* Page selects the multiplexed signal: B is marked m2 in the database, so it is carried when
       Page is 2. */
    const double mux[2] = {2.0, 300.5};
    uint8_t frames[24];
    uint32_t bytes = 0;
    EXPECT_STATUS(0, qvConvertSignalsToFramesSinglePoint(convert, mux, sizeof mux, frames, sizeof frames, &bytes));
    /* The payload starts at byte 16 of the record, and Page is its first byte. B is 300.5 / 0.5 =
       601 = 0x259, stored high byte first as 02 59 in the next two. */
    CHECK(bytes == 24 && frames[16] == 2 && frames[17] == 0x02 && frames[18] == 0x59,
          "page 2, B = 601 raw big-endian: %02X %02X %02X", frames[16], frames[17], frames[18]);
    qvClear(convert);
}

/* ---- LIN */

static void LinSchedule(const char* ldf) {
    const tSessionRef listener = Open(ldf, "", "LIN1", qvMode_FrameInStream);
    const tSessionRef master = Open(ldf, "", "LIN1", qvMode_FrameOutStream);
    const tSessionRef slave = Open(ldf, "SlaveFrame", "LIN2", qvMode_FrameOutSinglePoint);
    if (!listener || !master || !slave) return;
    EXPECT_STATUS(0, qvStart(listener, 0));
    EXPECT_STATUS(0, qvStart(master, 0));
    const uint8_t answer[2] = {0xA5, 0x5A};
    uint8_t record[24];
    PutFrame(record, 0x11, 0x40, answer, 2);
    /* The slave's data is in place before the master starts the schedule, so that the first slave
       slot can already be answered. */
    EXPECT_STATUS(0, qvWriteFrame(slave, record, sizeof record, 0.0));
    /* Schedule 0 of the file: the LIN schedule state takes its index. */
    const uint32_t schedule = 0;
    EXPECT_STATUS(0, qvWriteState(master, 0x00130081, sizeof schedule, &schedule));
    struct tFrame got[8];
    const int count = ReadFrames(listener, got, 8);
    int answered = 0;
    /* The listener also sees the master's own frames, so identifier, length and data are all
       compared before a frame counts as an answer. */
    for (int i = 0; i < count; ++i)
        if (got[i].identifier == 0x11 && got[i].length == 2 && memcmp(got[i].payload, answer, 2) == 0) ++answered;
    /* The table alternates MasterFrame and SlaveFrame, so eight frames in a row hold four slave
       slots. Three answers are enough to pass. */
    CHECK(count == 8 && answered >= 3, "the slave answers its slots: %d of %d frames", answered, count);
    /* Each frame is compared with the one before it, hence the start at 1. The bound is a lower
       one: frames too close together fail, longer gaps pass. */
    for (int i = 1; i < count; ++i)
        CHECK(got[i].timestamp >= got[i - 1].timestamp + 90000, "slots 10 ms apart (frame %d)", i);
    qvClear(slave);
    qvClear(master);
    qvClear(listener);
}

/* The product version, as every user of the installation reads it. */
static void Version(void) {
    uint32_t system = 0;
    tApiStatus status = qvSystemOpen(&system);
    CHECK(status == 0, "qvSystemOpen: %s", Text(status));
    if (status != 0) return;
    /* The order must match the printf below, which takes the values by index. */
    const uint32_t ids[] = {qvPropSys_VerMajor, qvPropSys_VerMinor, qvPropSys_VerUpdate, qvPropSys_VerPhase,
                            qvPropSys_VerBuild};
    /* Starts at zero, so a property that cannot be read is reported by CHECK and printed as 0. */
    uint32_t values[5] = {0};
    for (int i = 0; i < 5; ++i) {
        status = qvGetProperty(system, ids[i], sizeof values[i], &values[i]);
        CHECK(status == 0, "version property 0x%08X: %s", (unsigned)ids[i], Text(status));
    }
    printf("Version %u.%u.%u phase %u build %u\n", (unsigned)values[0], (unsigned)values[1], (unsigned)values[2],
           (unsigned)values[3], (unsigned)values[4]);
    qvSystemClose(system);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        /* Wrong usage returns 2, which keeps it apart from 1 for failed checks. */
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    char dbc[4096], ldf[4096];
    snprintf(dbc, sizeof dbc, "%s/program.dbc", argv[1]);
    snprintf(ldf, sizeof ldf, "%s/program.ldf", argv[1]);
    /* The sections depend on this text: QueuedFrames on identifier 256 for Engine, Signals on the
       scales, the byte order and the m2 mark of B. */
    WriteText(dbc,
              "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
              "BO_ 256 Engine: 8 ECU\n"
              " SG_ Speed : 7|16@0+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
              " SG_ Temp : 16|8@1- (1,-40) [-40|87] \"C\" ECU\n\n"
              "BO_ 512 Mux: 8 ECU\n"
              " SG_ Page M : 0|8@1+ (1,0) [0|255] \"\" ECU\n"
              " SG_ A m1 : 8|16@1+ (1,0) [0|65535] \"\" ECU\n"
              " SG_ B m2 : 15|16@0+ (0.5,0) [0|30000] \"\" ECU\n\n"
              "BA_DEF_ \"BusType\" STRING ;\nBA_DEF_DEF_ \"BusType\" \"CAN\";\n"
              "BA_DEF_ \"Baudrate\" INT 1000 1000000;\nBA_ \"Baudrate\" 500000;\n");
    /* SlaveFrame has identifier 0x11 and two bytes, as the record in LinSchedule does. Normal is
       the first schedule table and therefore index 0. */
    WriteText(ldf,
              "LIN_description_file;\n"
              "LIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
              "Nodes {\n  Master: Main, 5 ms, 0.1 ms;\n  Slaves: Node;\n}\n"
              "Signals {\n  MasterValue: 16, 0, Main, Node;\n  SlaveValue: 16, 0, Node, Main;\n}\n"
              "Frames {\n  MasterFrame: 0x10, Main, 2 {\n    MasterValue, 0;\n  }\n"
              "  SlaveFrame: 0x11, Node, 2 {\n    SlaveValue, 0;\n  }\n}\n"
              "Schedule_tables {\n  Normal {\n    MasterFrame delay 10 ms;\n    SlaveFrame delay 10 ms;\n  }\n}\n");
    /* Version and StreamFrames need neither file, since StreamFrames opens ":memory:"; the
       sections after them read the databases written above. */
    Version();
    StreamFrames();
    QueuedFrames(dbc);
    Signals(dbc);
    LinSchedule(ldf);
    printf("%s\n", failures ? "FAILED" : "Done.");
    return failures ? 1 : 0;
}
