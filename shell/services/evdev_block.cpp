/*
 * Searches a block of raw input records for one that matches in type, code and value.
 */
#include "shell/services/evdev_block.h"

#include <cstring>

#include <linux/input.h>

bool blockHoldsEvent(const char *block, std::size_t size, int type, int code, int value)
{
    for (std::size_t at = 0; at + sizeof(input_event) <= size; at += sizeof(input_event)) {
        input_event event;
        // The block is plain bytes with no promised alignment, so each record is copied out
        // instead of being read through a cast pointer.
        std::memcpy(&event, block + at, sizeof event);
        if (event.type == type && event.code == code && event.value == value)
            return true;
    }
    return false;
}
