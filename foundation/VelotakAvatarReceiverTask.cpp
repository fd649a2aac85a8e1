/*
 * Runs one avatar download on a pool worker and holds back the completion signal until OnAfterRun,
 * because the owner may delete the task once it is signalled.
 */
#include "foundation/VelotakAvatarReceiverTask.h"

#include "foundation/AvatarPaths.h"
#include "foundation/CEvent.h"
#include "foundation/CHttpLoader.h"
#include "foundation/ZENTO_CString.h"

VelotakAvatarReceiverTask::VelotakAvatarReceiverTask(CHttpLoader* loader, CContact* contact,
                                                     std::u16string address, CEvent* doneEvent,
                                                     int screenScale)
    : loader_(loader),
      contact_(contact),
      address_(std::move(address)),
      doneEvent_(doneEvent),
      screenScale_(screenScale) {}

VelotakAvatarReceiverTask::~VelotakAvatarReceiverTask() {
    delete loader_;
    delete doneEvent_;
}

int VelotakAvatarReceiverTask::Run() {
    if (loader_ == nullptr) {
        return -1;
    }
    CEvent* event = doneEvent_;
    // Download receives the event below, so the member is cleared to keep the destructor from
    // deleting it too.
    doneEvent_ = nullptr;
    std::u16string file = GetAvatarFilePath(address_);
    // An address that names no file is not worth a request.
    std::string url =
        file.empty() ? std::string() : WStringToString(GetAvatarUrl(address_, screenScale_), 1251);
    // Must be set before Download, so that the signal waits for SignalDone in OnAfterRun.
    loader_->SetDeferSignal(true);
    // A pool that stops (the window closing) ends a slow download at once.
    loader_->cancelEvent = GetStopEvent();
    return loader_->Download(url, file, 80, event);
}

void VelotakAvatarReceiverTask::OnAfterRun() {
    if (loader_ == nullptr) {
        // Without a loader, Run returned before giving the event away, so the task still holds it
        // and sets it itself.
        CEvent* event = doneEvent_;
        if (event != nullptr)
            event->Set();
        return;
    }
    loader_->SignalDone();
}
