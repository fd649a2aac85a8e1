#pragma once
// One avatar download for one contact, run on the worker pool. The contact
// is only carried for the completion handler; this layer never looks inside.
#include <string>

#include "foundation/Threads.h"

class CContact;
class CEvent;
class CHttpLoader;

class VelotakAvatarReceiverTask : public ThreadTask {
public:
    // Owns the loader and, until Run hands it to the loader, the event.
    // screenScale is the layout scale (1 or 2) that picks the picture size.
    VelotakAvatarReceiverTask(CHttpLoader* loader, CContact* contact, std::u16string address,
                              CEvent* doneEvent, int screenScale);
    ~VelotakAvatarReceiverTask() override;

    int Run() override;
    // Sets the done event as the worker's very last touch of the task: from
    // then on the task belongs to the GUI thread, which may delete it.
    void OnAfterRun() override;

    CHttpLoader* GetLoader() const { return loader_; }
    CContact* GetContact() const { return contact_; }
    const std::u16string& GetAddress() const { return address_; }

private:
    CHttpLoader* loader_;
    CContact* contact_;
    std::u16string address_;
    CEvent* doneEvent_;
    int screenScale_;
};
