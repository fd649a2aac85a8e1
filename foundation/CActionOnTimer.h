#pragma once
// One pending handler call that the waiter queued: it calls the handler with
// the source it fired for.
#include <cstdint>

#include "foundation/IAction.h"
#include "foundation/IObjectWaiter.h"

class CActionOnTimer final : public IAction {
public:
    CActionOnTimer(IObjectSignalHandler* object, SignalCallback callback, std::uintptr_t parameter,
                   std::uintptr_t source)
        : object(object), callback(callback), parameter(parameter), source(source) {}
    ~CActionOnTimer() = default;

    int Execute(CWidget*) override {
        callback(object, source, parameter);
        return 0;
    }
    int IsDeferred() override { return 1; }

    IObjectSignalHandler* const object;
    const SignalCallback callback;
    const std::uintptr_t parameter;
    const std::uintptr_t source;
};
