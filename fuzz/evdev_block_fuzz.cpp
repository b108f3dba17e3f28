// A block read from the power button or cover device: the record looked
// for and the block's bytes both come from the input. Properties: the
// answer is whether some whole record's type, code and value fields (read
// at their own offsets) match; bytes of a record cut off at the end never
// count; and the sought record appended whole is always found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <linux/input.h>

#include "fuzz/support/fuzz_support.h"
#include "shell/services/evdev_block.h"

namespace {

template <typename T>
T fieldAt(const std::string &block, std::size_t record, std::size_t offset)
{
    T value;
    std::memcpy(&value, block.data() + record * sizeof(input_event) + offset, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int type = input.ConsumeIntegral<std::uint16_t>();
    const int code = input.ConsumeIntegral<std::uint16_t>();
    const int value = input.ConsumeIntegral<std::int32_t>();
    const std::string block = input.ConsumeRemainingBytesAsString();

    bool expected = false;
    for (std::size_t record = 0; record < block.size() / sizeof(input_event); ++record) {
        expected = expected
            || (fieldAt<std::uint16_t>(block, record, offsetof(input_event, type)) == type
                && fieldAt<std::uint16_t>(block, record, offsetof(input_event, code)) == code
                && fieldAt<std::int32_t>(block, record, offsetof(input_event, value)) == value);
    }
    const bool found = blockHoldsEvent(block.data(), block.size(), type, code, value);
    VESK_FUZZ_CHECK(found == expected, "the answer is not what the whole records say");

    const std::string whole = block.substr(0, block.size() - block.size() % sizeof(input_event));
    VESK_FUZZ_CHECK(blockHoldsEvent(whole.data(), whole.size(), type, code, value) == found,
                    "bytes of a cut-off record changed the answer");

    input_event sought{};
    sought.type = std::uint16_t(type);
    sought.code = std::uint16_t(code);
    sought.value = value;
    std::string more = whole;
    more.append(reinterpret_cast<const char *>(&sought), sizeof sought);
    VESK_FUZZ_CHECK(blockHoldsEvent(more.data(), more.size(), type, code, value), "a whole matching record was missed");
    return 0;
}
