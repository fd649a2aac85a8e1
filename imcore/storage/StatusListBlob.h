#pragma once
// The stored form of an account's last status list: per entry the id as a
// 32-bit little-endian value, the text's length in code units as another,
// then the text as UTF-16LE.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imcore/ImRecords.h"

std::vector<uint8_t> EncodeStatusList(const StatusList& list);
// Reads entries while whole ones are left; a damaged tail is dropped.
StatusList DecodeStatusList(const uint8_t* data, size_t size);
