#pragma once
// The receive side of the session's work loop: reassembles header and body of
// each packet from whatever the socket has, one packet at a time. The socket
// and the dispatcher are the caller's; this only keeps the receive state.
#include <cstdint>

#include "foundation/ZENTO_CReaderWriter.h"
#include "ovtp/OvtpPacketHeader.h"

class OvtpFrameReader {
public:
    // What the work loop does after a receive step.
    enum class Step {
        Continue,  // wait for the next socket event
        EndLoop,   // peer closed, receive error, or a header that fails the check
    };

    // Winsock's "no data yet".
    static constexpr int kWouldBlock = 10035;

    // recv(into, max, error) → bytes (>0), 0 when the peer closed, or -1 with
    // the Winsock error number in error. dispatch(packet) gets each complete
    // packet: its 44 header bytes then its body, valid only during the call.
    template <typename Recv, typename Dispatch>
    Step Receive(Recv&& recv, Dispatch&& dispatch);

    bool InHeaderPhase() const { return headerPhase_; }
    int Wanted() const { return wanted_; }
    int Received() const { return received_; }

private:
    enum class Got { Bytes, Wait, End };
    template <typename Recv>
    Got RecvInto(Recv& recv);
    // After the header: checks it and sizes the buffer for the body.
    bool StartBody();
    void Reset();

    ZENTO_CReaderWriter buffer_;
    int wanted_ = kOvtpHeaderSize;
    int received_ = 0;
    bool headerPhase_ = true;
};

template <typename Recv>
OvtpFrameReader::Got OvtpFrameReader::RecvInto(Recv& recv) {
    int error = 0;
    int n = recv(buffer_.PointerAt(received_), wanted_ - received_, error);
    if (n == 0) {
        return Got::End;
    }
    if (n < 0) {
        return error == kWouldBlock ? Got::Wait : Got::End;
    }
    received_ += n;
    return Got::Bytes;
}

template <typename Recv, typename Dispatch>
OvtpFrameReader::Step OvtpFrameReader::Receive(Recv&& recv, Dispatch&& dispatch) {
    if (headerPhase_) {
        if (buffer_.GetBufferSize() == 0) {
            buffer_.Grow(wanted_);
        }
        Got got = RecvInto(recv);
        if (got != Got::Bytes) {
            return got == Got::End ? Step::EndLoop : Step::Continue;
        }
        if (received_ < wanted_) {
            return Step::Continue;
        }
        if (!StartBody()) {
            return Step::EndLoop;
        }
    }
    if (wanted_ - received_ >= 1) {
        Got got = RecvInto(recv);
        if (got != Got::Bytes) {
            return got == Got::End ? Step::EndLoop : Step::Continue;
        }
        if (received_ < wanted_) {
            return Step::Continue;
        }
    }
    dispatch(static_cast<const unsigned char*>(buffer_.PointerAt(0)));
    Reset();
    return Step::Continue;
}
