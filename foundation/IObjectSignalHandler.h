#pragma once
// Anything that subscribes to the object waiter. The waiter only stores the
// pointer and hands it back to the subscription's callback.
class IObjectSignalHandler {
public:
    virtual ~IObjectSignalHandler() = default;
};
