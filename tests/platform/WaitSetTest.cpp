// The wait set of a socket loop against the plain wait it stands for: the
// same handles in the same states give the same answer, whichever is
// ready, lowest index first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <random>
#include <thread>

#include "platform/Kernel.h"
#include "platform/Socket.h"
#include "platform/WaitSet.h"

namespace {

using namespace platform;

// An auto-reset event, a manual-reset event, a semaphore and a socket's
// read event: one of each kind a loop waits on.
class World {
public:
    World() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair);
        handles = {CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateEvent(nullptr, TRUE, FALSE, nullptr),
                   CreateSemaphore(nullptr, 0, 3, nullptr), WSACreateEvent()};
        WSAEventSelect(m_pair[0], handles[3], FD_READ | FD_CLOSE);
    }
    ~World() {
        WSAEventSelect(m_pair[0], handles[3], 0);
        WSACloseEvent(handles[3]);
        for (int i = 0; i < 3; ++i) {
            CloseHandle(handles[i]);
        }
        close(m_pair[0]);
        close(m_pair[1]);
    }

    void Apply(int step) {
        char byte = 'x';
        switch (step) {
            case 0:
                SetEvent(handles[0]);
                break;
            case 1:
                SetEvent(handles[1]);
                break;
            case 2:
                ResetEvent(handles[1]);
                break;
            case 3:
                ReleaseSemaphore(handles[2], 1, nullptr);
                break;
            case 4:
                ASSERT_EQ(write(m_pair[1], &byte, 1), 1);
                break;
            default:
                break;
        }
    }
    // What the loop does with a readable socket: it reads what came.
    void Answered(DWORD result) {
        char bytes[64];
        if (result == WAIT_OBJECT_0 + 3) {
            ASSERT_GT(recv(m_pair[0], bytes, sizeof bytes, 0), 0);
        }
    }

    std::array<HANDLE, 4> handles{};

private:
    int m_pair[2] = {-1, -1};
};

TEST(WaitSet, AnswersAsThePlainWaitOnRandomSteps) {
    World withSet;
    World plain;
    WaitSet set(withSet.handles.data(), 4);
    ASSERT_TRUE(set.Registered());
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> steps(0, 6);
    for (int turn = 0; turn < 3000; ++turn) {
        const int step = steps(random);
        withSet.Apply(step);
        plain.Apply(step);
        const DWORD fast = set.Wait(0);
        const DWORD slow = WaitForMultipleObjects(4, plain.handles.data(), FALSE, 0);
        ASSERT_EQ(fast, slow) << "turn " << turn << " step " << step;
        withSet.Answered(fast);
        plain.Answered(slow);
    }
}

TEST(WaitSet, AQuietWaitTimesOutAndASetFromAnotherThreadEndsIt) {
    World world;
    WaitSet set(world.handles.data(), 4);
    EXPECT_EQ(set.Wait(20), WAIT_TIMEOUT);
    std::thread setter([&world] { SetEvent(world.handles[1]); });
    EXPECT_EQ(set.Wait(INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();
    // A manual-reset event stays set for every later wait.
    EXPECT_EQ(set.Wait(0), WAIT_OBJECT_0 + 1);
}

TEST(WaitSet, HandlesItCannotHookInAreWaitedOnPlainly) {
    World world;
    const HANDLE twice[2] = {world.handles[0], world.handles[0]};
    WaitSet set(twice, 2);
    EXPECT_FALSE(set.Registered());
    EXPECT_EQ(set.Wait(0), WAIT_TIMEOUT);
    SetEvent(world.handles[0]);
    EXPECT_EQ(set.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(set.Wait(0), WAIT_TIMEOUT);
}

}  // namespace
