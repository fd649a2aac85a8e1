/*
 * Fetches one URL and keeps the body of a good reply as a file. Download resets the state,
 * connects and sends the request; OnData gathers head and body in one buffer, and WantsMoreData
 * parses that buffer to tell whether the reply is whole. Close stores the file, closes the socket
 * and signals last, so whoever waits on the event finds the file and the saved flag settled.
 */
#include "foundation/CHttpLoader.h"

#include "foundation/CEvent.h"
#include "platform/Files.h"

CHttpLoader::CHttpLoader() = default;

CHttpLoader::~CHttpLoader() {
    delete doneEvent_;
}

int CHttpLoader::Download(std::string url, std::u16string fileName, int port, CEvent* doneEvent) {
    // The loader owns the event from here on, as its destructor deletes it. Null is allowed and
    // means that nobody is told.
    doneEvent_ = doneEvent;
    fileName_ = std::move(fileName);
    url_ = std::move(url);
    reply_.clear();
    saved_.store(false);
    // Must be cleared before the first Close below, which returns at once, without signalling,
    // while this is true.
    completed_ = false;
    HttpTarget target;
    if (!ParseHttpUrl(url_, port, &target)) {
        Close();
        return -1;
    }
    firstPort = lastPort = target.port;
    if (Open(target.hostName.c_str()) != 0) {
        Close();
        return -1;
    }
    std::string request = BuildHttpGetRequest(target);
    // A failed send has completed the download already.
    if (Send(request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size())) {
        return -1;
    }
    ReceiveLoop();
    return 0;
}

int CHttpLoader::OnData(const char* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    // Never more than the largest head and body we would take.
    std::size_t room = kMaxHttpHeadBytes + kMaxHttpBodyBytes - reply_.size();
    // Bytes beyond the room are dropped, so reply_ never outgrows the limit and the subtraction
    // above cannot wrap below zero.
    std::size_t take = std::min(room, static_cast<std::size_t>(length));
    reply_.insert(reply_.end(), data, data + take);
    return 0;
}

bool CHttpLoader::WantsMoreData() {
    if (reply_.size() >= kMaxHttpHeadBytes + kMaxHttpBodyBytes) {
        return false;
    }
    HttpReplyHead head;
    // The head may arrive in pieces, so the whole buffer is parsed afresh on each call. With a
    // body offset of 200 and a length of 1000, reading goes on at 1199 bytes and stops at 1200.
    HttpHeadState state = ParseHttpReplyHead(reply_.data(), reply_.size(), &head);
    if (state == HttpHeadState::Incomplete) {
        return true;
    }
    if (state == HttpHeadState::Bad || head.status != 200 || head.transferEncoded ||
        head.contentLength <= 0) {
        return false;
    }
    // Complete once the announced body is in: a server that keeps the
    // connection open does not hold the download.
    return reply_.size() - head.bodyOffset < static_cast<std::size_t>(head.contentLength);
}

bool CHttpLoader::StoreBody() {
    HttpReplyHead head;
    if (fileName_.empty() ||
        ParseHttpReplyHead(reply_.data(), reply_.size(), &head) != HttpHeadState::Complete) {
        return false;
    }
    std::size_t length = StorableBodyLength(head, reply_.size());
    if (length == 0) {
        return false;
    }
    // Make the file's folders when they are missing.
    for (std::size_t at = fileName_.find(u'\\', 1); at != std::u16string::npos;
         at = fileName_.find(u'\\', at + 1)) {
        // Parents come before children: C:\a\b\x.jpg tries C:, C:\a and C:\a\b. The file name has
        // no backslash after it, so it is never made a folder.
        std::u16string folder = fileName_.substr(0, at);
        if (platform::ProbePath(folder) != platform::ERROR_SUCCESS) {
            platform::CreateFolder(folder);
        }
    }
    return platform::WriteFileBytes(fileName_, reply_.data() + head.bodyOffset, length,
                                    platform::WriteMode::CreateAlways);
}

int CHttpLoader::Close() {
    if (completed_) {
        return 0;
    }
    // Set before the work, so that a nested or later Close neither stores nor signals again.
    completed_ = true;
    saved_.store(StoreBody());
    CSocketClient::Close();
    if (!deferSignal_) {
        SignalDone();
    }
    return 0;
}

void CHttpLoader::SignalDone() {
    // The waiting side may delete the loader as soon as the event is set, so no member is read
    // after Set.
    CEvent* event = doneEvent_;
    if (event != nullptr) {
        event->Set();
    }
}
