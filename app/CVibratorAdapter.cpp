/*
 * Hands a button's pulse to the process-wide driver, without waiting.
 */
#include "app/CVibratorAdapter.h"

#include "app/CVibrator.h"

void CVibratorAdapter::Vibrate(int kind) {
    CVibrator::Vibrate(kind);
}
