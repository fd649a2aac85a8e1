// Frames built by our writers and sent by FLAPFrame::Send, decoded by
// Wireshark's own OSCAR dissector: an independent reading of the framing,
// the SNAC headers and the big-endian OSCAR content.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ZENTO_CSocketConnection.h"
#include "icq/oscar/Channel1Message.h"
#include "icq/oscar/Channel4Message.h"
#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/FLAPFrame.h"
#include "icq/oscar/ICBMParameters.h"
#include "icq/oscar/ICQIconRecords.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/RendezvousBlock.h"
#include "icq/oscar/SNACData.h"
#include "icq/oscar/SSIContactList.h"
#include "icq/oscar/TLVPack.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

namespace fs = std::filesystem;

// The columns stay text, just as tshark prints them. A value that was not shown is an empty
// string, which a number could not express.
struct Decoded {
    std::string start, channel, sequence, length, malformed, family, subtype;
};

// std::getline drops an empty part at the very end, so it is added back: "a,b," gives three parts.
// That keeps the last column of a row when it is empty. An empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// Collects standard output until the command closes it. The status is -1 when the pipe cannot be
// opened and otherwise what pclose returns, so 0 means that the command ran and exited with 0.
std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, n);
    }
    *status = pclose(pipe);
    return output;
}

// One capture per test: each packet is a run of whole frames sent to port 5190.
class TsharkCapture {
public:
    TsharkCapture() {
        // An array and not a pointer to a literal, because mkdtemp writes the real name over the X
        // characters.
        char pattern[] = "/tmp/oscar-tshark-XXXXXX";
        m_dir = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TsharkCapture() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void AddPacket(const OscarBytes& bytes) { m_packets.push_back(bytes); }

    // Every frame the dissector found, in stream order; empty with a message on failure.
    std::vector<Decoded> Decode(std::string* error) const {
        // Writes the hex dump that text2pcap reads: an offset and up to 16 bytes on a row. A
        // packet of 20 bytes gives rows 000000 and 000010. The offset going back to 000000 is what
        // starts the next packet.
        std::ofstream dump(m_dir + "/frames.txt");
        char line[32];
        for (const OscarBytes& packet : m_packets) {
            for (std::size_t i = 0; i < packet.size(); ++i) {
                if (i % 16 == 0) {
                    std::snprintf(line, sizeof line, "%s%06zx", i ? "\n" : "", i);
                    dump << line;
                }
                std::snprintf(line, sizeof line, " %02x", packet[i]);
                dump << line;
            }
            dump << "\n";
        }
        // Closed before the command runs, so that the buffered end of the dump is in the file.
        dump.close();
        int status = 0;
        // The option wraps each packet in a TCP header from port 40000 to 5190. Error output is
        // merged in, since it becomes the message on failure.
        std::string out = RunCommand(
            "text2pcap -q -T 40000,5190 " + m_dir + "/frames.txt " + m_dir + "/frames.pcap 2>&1",
            &status);
        if (status != 0) {
            *error = "text2pcap failed: " + out;
            return {};
        }
        // The port is bound to the aim dissector explicitly. The order of the -e options is the
        // order of the columns that Parse reads, so the two must change together. Error output is
        // dropped here to keep it out of the rows.
        out = RunCommand("tshark -r " + m_dir +
                             "/frames.pcap -d tcp.port==5190,aim -T fields -e aim.cmd_start "
                             "-e aim.channel -e aim.seqno -e aim.datalen -e _ws.malformed "
                             "-e aim.fnac.family -e aim.fnac.subtype 2>/dev/null",
                         &status);
        if (status != 0) {
            *error = "tshark failed";
            return {};
        }
        return Parse(out);
    }

private:
    // Each row is one packet and each column may hold several values joined by commas. A packet
    // with three frames has three start marks in column 0, and each of them makes one entry.
    static std::vector<Decoded> Parse(const std::string& out) {
        std::vector<Decoded> frames;
        for (const std::string& row : Split(out, '\n')) {
            std::vector<std::string> columns = Split(row, '\t');
            // Pads a short row, so the seven columns can be indexed. A row without a start mark,
            // such as a segment that does not complete a frame, adds nothing.
            columns.resize(7);
            std::vector<std::string> starts = Split(columns[0], ',');
            std::vector<std::string> channels = Split(columns[1], ',');
            std::vector<std::string> sequences = Split(columns[2], ',');
            std::vector<std::string> lengths = Split(columns[3], ',');
            // The start marks set the number of frames. If another column has fewer values the gap
            // becomes an empty string, which then fails the comparison instead of reading past the
            // list.
            for (std::size_t i = 0; i < starts.size(); ++i) {
                Decoded d;
                d.start = starts[i];
                d.channel = i < channels.size() ? channels[i] : "";
                d.sequence = i < sequences.size() ? sequences[i] : "";
                d.length = i < lengths.size() ? lengths[i] : "";
                // Marks and SNAC fields belong to the packet; the packets
                // below carry one SNAC frame at most.
                d.malformed = columns[4];
                d.family = columns[5];
                d.subtype = columns[6];
                frames.push_back(d);
            }
        }
        return frames;
    }

    std::string m_dir;
    std::vector<OscarBytes> m_packets;
};

// Matches the way tshark prints these fields: digits counts the hex digits after the prefix, so 4
// with two digits is "0x04" and 0x13 with four is "0x0013".
std::string HexNumber(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Sends frames with FLAPFrame::Send over a socket pair and keeps what the
// peer end received, frame by frame.
class FrameWire : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The connection gets one end of the pair and the test keeps the other, which TearDown
        // closes.
        ASSERT_EQ(m_connection.Create(1, nullptr, fds[0], 0), 1);
        m_peer = fds[1];
        // Asks for 1 MiB each way. Sent writes a whole frame before it reads any of it back, all
        // on one thread, so a buffer smaller than the largest frame could leave Send waiting for a
        // reader.
        int size = 1 << 20;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(m_peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    void TearDown() override { close(m_peer); }

    OscarBytes Sent(std::uint8_t channel, const OscarBytes& data) {
        FLAPFrame frame;
        frame.channel = channel;
        // Each frame takes the next number, so the decoded order can be checked against the
        // written one.
        frame.sequence = m_sequence++;
        frame.data = data;
        EXPECT_EQ(frame.Send(&m_connection, 100), 1);
        OscarBytes wire;
        unsigned char chunk[65536];
        // A stream socket may hand over a frame in pieces, so reading goes on until the header and
        // the data are complete. An error or a closed peer ends the loop with a short result,
        // which the byte total later exposes.
        while (wire.size() < kFlapHeaderSize + data.size()) {
            ssize_t n = recv(m_peer, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            wire.insert(wire.end(), chunk, chunk + n);
        }
        // Records the data length without the header, as the dissector reports it. The SNAC fields
        // start empty and unchecked; SentSnac fills them in.
        m_written.push_back({channel, frame.sequence, data.size(), 0, 0, false});
        return wire;
    }

    // checkHeader false: the dissector shows no SNAC header for that family.
    OscarBytes SentSnac(std::uint16_t family, std::uint16_t subtype, const OscarBytes& body,
                        bool checkHeader = true) {
        SNACData snac;
        snac.family = family;
        snac.subtype = subtype;
        // Read before Sent raises the sequence, so each SNAC has an id of its own: 0x00011000 for
        // a first frame.
        snac.requestId = 0x00010000u + m_sequence;
        snac.data = body;
        OscarBytes data;
        snac.Write(data, 0);
        OscarBytes wire = Sent(FlapChannel::Snac, data);
        // Has to come after Sent, which adds the record that these lines complete.
        m_written.back().checkHeader = checkHeader;
        m_written.back().family = family;
        m_written.back().subtype = subtype;
        return wire;
    }

    // What one sent frame should decode to. Family and subtype are compared only when checkHeader
    // is set, so plain frames leave them at 0.
    struct Written {
        std::uint8_t channel;
        std::uint16_t sequence;
        std::size_t length;
        std::uint16_t family, subtype;
        bool checkHeader;
    };

    // Every written frame decoded once, in order, equal to what was written,
    // nothing malformed, and the decoded lengths add up to the bytes fed.
    void ExpectDecodedAsWritten(const TsharkCapture& capture, std::size_t bytesFed) {
        std::string error;
        std::vector<Decoded> frames = capture.Decode(&error);
        ASSERT_TRUE(error.empty()) << error;
        // An ASSERT, because the loop indexes both lists with the same counter.
        ASSERT_EQ(frames.size(), m_written.size());
        std::size_t decodedBytes = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Decoded& d = frames[i];
            const Written& w = m_written[i];
            // 0x2a is the mark that opens a FLAP frame. The start and the channel are compared as
            // hex text, the sequence and the length as decimal.
            EXPECT_EQ(d.start, "0x2a") << "frame " << i;
            EXPECT_EQ(d.channel, HexNumber(w.channel, 2)) << "frame " << i;
            EXPECT_EQ(d.sequence, std::to_string(w.sequence)) << "frame " << i;
            EXPECT_EQ(d.length, std::to_string(w.length)) << "frame " << i;
            EXPECT_EQ(d.malformed, "") << "frame " << i;
            if (w.checkHeader) {
                EXPECT_EQ(d.family, HexNumber(w.family, 4)) << "frame " << i;
                EXPECT_EQ(d.subtype, HexNumber(w.subtype, 4)) << "frame " << i;
            }
            // An empty length counts as 0, because std::stoul throws on an empty string. The
            // header is added for each frame, so an empty keep-alive still counts towards the
            // total.
            decodedBytes += kFlapHeaderSize + std::stoul(d.length.empty() ? "0" : d.length);
        }
        EXPECT_EQ(decodedBytes, bytesFed);
    }

    ZENTO_CSocketConnection m_connection;
    int m_peer = -1;
    // Runs on through the whole test, across packets and frame kinds alike.
    std::uint16_t m_sequence = 0x1000;
    std::vector<Written> m_written;
};

// Wraps message content in the envelope that the text, rendezvous and older message kinds share.
// The caller has to pass the channel that belongs to the body.
OscarBytes OutgoingMessage(std::uint16_t channel, const ZENTO_CVector<TLVField>& body) {
    BaseOutgoingMsg msg;
    for (int i = 0; i < 8; ++i) {
        // A fixed cookie, bytes 0x30 to 0x37, keeps the frames the same from run to run.
        msg.cookie[i] = static_cast<unsigned char>(0x30 + i);
    }
    msg.channel = channel;
    msg.uin = "123456789";
    msg.tlvs = body;
    OscarBytes out;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(msg.Write(out, 0));
    return out;
}

TEST_F(FrameWire, SignOnMessagesListsIconsAndSignOffDecodeAsWritten) {
    TsharkCapture capture;
    std::size_t fed = 0;
    // One packet for each frame, which lets the SNAC columns be matched to a frame. The running
    // total is what the decoded lengths must add up to.
    auto add = [&](const OscarBytes& wire) {
        capture.AddPacket(wire);
        fed += wire.size();
    };

    SignOnPacket signOn;
    signOn.fields.push_back(TLVField(std::string("123456789"), 0x0001));
    unsigned char hash[kMd5DigestSize];
    // The length 6 leaves out the terminating zero. The digest is used again below as the icon
    // hash.
    ComputeMD5(reinterpret_cast<const unsigned char*>("secret"), 6, hash);
    signOn.fields.push_back(TLVField(hash, kMd5DigestSize, 0x0025));
    signOn.fields.push_back(TLVField(std::string("ICQ Client"), 0x0003));
    signOn.fields.push_back(TLVField(std::uint16_t{0x010A}, 0x0016));
    signOn.fields.push_back(TLVField(std::uint32_t{0x0000043D}, 0x0014));
    signOn.fields.push_back(TLVField(std::string("ru"), 0x000F));
    OscarBytes signOnData;
    ASSERT_TRUE(signOn.Write(signOnData, 0));
    add(Sent(FlapChannel::SignOn, signOnData));

    Channel1Message text;
    text.text = "Hello there";
    ZENTO_CVector<TLVField> body;
    ASSERT_TRUE(text.WriteTLV(&body));
    add(SentSnac(0x0004, 0x0006, OutgoingMessage(IcbmChannel::PlainText, body)));

    RendezvousBlock rendezvous;
    rendezvous.data.port = 0;
    rendezvous.data.message.version = 9;
    rendezvous.data.message.type = IcqMessageType::PlainText;
    rendezvous.data.message.text = "hi over channel 2";
    ASSERT_TRUE(rendezvous.WriteTLV(&body));
    add(SentSnac(0x0004, 0x0006, OutgoingMessage(IcbmChannel::Rendezvous, body)));

    Channel4Message old;
    old.uin = 123456789;
    old.text = "channel 4";
    ASSERT_TRUE(old.WriteTLV(&body));
    add(SentSnac(0x0004, 0x0006, OutgoingMessage(IcbmChannel::IcqMessage, body)));

    // The braces zero the members that are not set below.
    ICBMParameters parameters{};
    parameters.channel = 0;
    parameters.flags = 3;
    parameters.maxMessageSize = 8000;
    parameters.maxSenderWarning = 999;
    parameters.maxReceiverWarning = 999;
    OscarBytes parametersData;
    parameters.Write(parametersData, 0);
    add(SentSnac(0x0004, 0x0002, parametersData));

    SSIContactListItem item;
    item.name = "987654321";
    item.groupId = 1;
    item.itemId = 0x1234;
    item.itemType = 0;
    item.tlvs.push_back(TLVField(std::string("Friend"), 0x0131));
    OscarBytes itemData;
    ASSERT_TRUE(item.Write(itemData, 0));
    add(SentSnac(0x0013, 0x0008, itemData));

    ICQIconRequest icon;
    icon.uin = "987654321";
    icon.iconId = 1;
    icon.flags = 1;
    icon.hash.assign(hash, hash + kMd5DigestSize);
    OscarBytes iconData;
    ASSERT_TRUE(icon.Write(iconData, 0));
    // Wireshark reads family 0x10 as another service and shows no SNAC
    // header for it; the byte tables check this body.
    add(SentSnac(0x0010, 0x0006, iconData, false));

    add(Sent(FlapChannel::KeepAlive, OscarBytes()));
    SignOffPacket signOff;
    OscarBytes signOffData;
    ASSERT_TRUE(signOff.Write(signOffData, 0));
    add(Sent(FlapChannel::SignOff, signOffData));

    // Decodes once at the end, so the sequence numbers are checked across every kind of frame sent
    // above.
    ExpectDecodedAsWritten(capture, fed);
}

TEST_F(FrameWire, LargestFrameAndFramesSharingAPacket) {
    TsharkCapture capture;
    SNACData big;
    big.family = 0x0013;
    big.subtype = 0x0008;
    SSIContactListItem item;
    item.name = "group";
    item.itemType = 1;
    item.tlvs.push_back(TLVField(nullptr, 0, 0x00C8));
    // Fills the frame to its limit. The item takes 15 bytes without its TLV: ten of fixed fields
    // and five for the name "group". The TLV's own type and length take 4 more.
    item.tlvs.back().data.assign(kFlapMaxData - kSnacHeaderSize - 15 - 4, 0);
    OscarBytes itemData;
    ASSERT_TRUE(item.Write(itemData, 0));
    // Confirms the sum above: one byte more or less and this would no longer be the largest frame.
    ASSERT_EQ(itemData.size() + kSnacHeaderSize, kFlapMaxData);
    OscarBytes first = SentSnac(0x0013, 0x0008, itemData);
    // Over an IP packet's limit: two segments that the dissector joins again.
    capture.AddPacket(Head(first, 30000));
    // The rest of the same frame from byte 30000 on. It must follow the first piece directly, as
    // the dissector joins them in stream order into one frame.
    capture.AddPacket(OscarBytes(first.data() + 30000, first.data() + first.size()));

    // Two keep-alives and a sign-off in one packet.
    OscarBytes shared = Sent(FlapChannel::KeepAlive, OscarBytes());
    OscarBytes more = Sent(FlapChannel::KeepAlive, OscarBytes());
    // Joins the raw frames end to end, so the dissector has to find each start from the length of
    // the frame before it.
    shared.insert(shared.end(), more.begin(), more.end());
    more = Sent(FlapChannel::SignOff, OscarBytes());
    shared.insert(shared.end(), more.begin(), more.end());
    capture.AddPacket(shared);

    // Four frames from three packets: the large one counts once although it was cut in two, and
    // the shared packet adds three bare headers.
    ExpectDecodedAsWritten(capture, first.size() + shared.size());
}

}  // namespace
