#pragma once
// Between the IM core's presence ids and the status flags of the OSCAR engine.
#include <cstdint>

#include "imcore/ImRecords.h"

// A contact's status value as the server reports it, as an ImStatus id.
ImStatus ImStatusFromIcq(std::uint32_t status);
// The flags the engine sends for a chosen id; ids without flags are online.
std::uint32_t IcqFlagsFromImStatus(std::int32_t id);
