#pragma once
// One block read from an evdev input device, as whole 24-byte records; a
// record cut off at the block's end is not looked at.
#include <cstddef>

// Whether a whole record of the block has this type, code and value.
bool blockHoldsEvent(const char *block, std::size_t size, int type, int code, int value);
