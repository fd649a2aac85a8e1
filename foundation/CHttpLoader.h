#pragma once
// Fetches one URL with a single HTTP/1.1 GET and stores the body of a good
// reply in a file, then sets its done event. One loader serves one download.
#include <atomic>
#include <string>
#include <vector>

#include "foundation/CSocketClient.h"
#include "foundation/HttpLoaderWire.h"

class CEvent;

class CHttpLoader : public CSocketClient {
public:
    CHttpLoader();
    // Deletes the done event, which takes it off its waiter.
    ~CHttpLoader() override;

    // Completes the download: stores the body when the reply is a complete
    // 200 with a sane Content-Length, closes, and sets the done event. Runs
    // once per download whatever calls it again.
    int Close() override;
    int OnData(const char* data, int length) override;
    // 0 when the request went out and the reply was read; -1 when the URL is
    // unusable or the connection or the request failed. The download is
    // completed (done event set) either way.
    virtual int Download(std::string url, std::u16string fileName, int port, CEvent* doneEvent);

    bool IsSaved() const { return saved_.load(); }
    const std::u16string& GetFileName() const { return fileName_; }
    const std::string& GetUrl() const { return url_; }
    CEvent* GetDoneEvent() const { return doneEvent_; }

    // With deferral on, completing does not set the done event; the owner
    // sets it through SignalDone once it is clear of the object.
    void SetDeferSignal(bool defer) { deferSignal_ = defer; }
    // Sets the done event; the caller must not touch the loader afterwards.
    void SignalDone();

protected:
    bool WantsMoreData() override;

private:
    bool StoreBody();

    CEvent* doneEvent_ = nullptr;
    std::u16string fileName_;
    std::string url_;
    std::atomic<bool> saved_{false};
    bool completed_ = false;
    bool deferSignal_ = false;
    std::vector<char> reply_;
};
