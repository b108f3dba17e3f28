#pragma once
// The shared framebuffer file mapped once, read-only, for the socket thread's
// copies. Any local process may shrink the file while the bridge reads it;
// a copy that runs into pages the file no longer has ends with false
// instead of the bus error the kernel signals for them.
#include <cstddef>
#include <cstdint>

class SharedMapping {
public:
    SharedMapping() = default;
    ~SharedMapping();
    SharedMapping(const SharedMapping &) = delete;
    SharedMapping &operator=(const SharedMapping &) = delete;

    // Maps bytes of the open file descriptor; false when it cannot be mapped.
    bool map(int descriptor, std::size_t bytes);
    bool mapped() const { return data_ != nullptr; }

    // Copies rows of rowBytes each, the first at byte offset, the next
    // stride bytes further on, into target rows targetStride bytes apart.
    // The caller keeps the rows inside the mapping. False when the file
    // ended under the copy; the rows copied so far may then be partly new.
    bool copyRows(std::size_t offset, std::size_t stride, std::size_t rowBytes, int rows, unsigned char *target,
                  std::size_t targetStride) const;

private:
    const unsigned char *data_ = nullptr;
    std::size_t bytes_ = 0;
};
