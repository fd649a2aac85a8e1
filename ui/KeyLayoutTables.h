#pragma once
// The key tables of the three keyboard layouts, each 39 keys laid out in 10
// columns and 4 rows (the space key covers two cells). The special keys
// stand at the same places in every table: Backspace at 20, Shift at 21,
// the two layout keys at 31 and 32, Space at 33 and Enter at 39 (1-based).
#include "ui/CKeyboardLayout.h"

constexpr int kKeysPerLayout = 39;
constexpr int kLayoutColumns = 10;
constexpr int kLayoutRows = 4;

extern const KeyDef kRussianKeys[kKeysPerLayout];
extern const KeyDef kLatinKeys[kKeysPerLayout];
extern const KeyDef kNumKeys[kKeysPerLayout];
