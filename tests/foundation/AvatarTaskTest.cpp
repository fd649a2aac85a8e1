#include <gtest/gtest.h>

#include "foundation/CEvent.h"
#include "foundation/CHttpLoader.h"
#include "foundation/CObjectWaiter.h"
#include "foundation/VelotakAvatarReceiverTask.h"

namespace {

// The done event hands the task to the GUI thread, which deletes it: the
// worker sets it only as its very last touch, after Run's own steps.
TEST(AvatarTaskTest, DoneEventIsSetOnlyAfterTheRun) {
    CObjectWaiter waiter;
    CEvent* event = waiter.CreateEvent();
    auto* loader = new CHttpLoader();
    VelotakAvatarReceiverTask task(loader, nullptr, u"not an address", event, 1);
    task.OnBeforeRun();
    EXPECT_EQ(task.Run(), -1);
    EXPECT_FALSE(event->IsSet());
    EXPECT_EQ(loader->GetDoneEvent(), event) << "the loader owns the event from the run on";
    task.OnAfterRun();
    EXPECT_TRUE(event->IsSet());
    EXPECT_FALSE(loader->IsSaved());
}

}  // namespace
