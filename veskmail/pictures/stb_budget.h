#pragma once
// The allocator behind the picture decoder: a decode may take only the
// bytes its picture's size warrants, so a decompression bomb fails to
// allocate instead of taking the tablet's memory.

#include <cstddef>

namespace vesk::pictures::budget {

void *allocate(std::size_t size);
void *reallocate(void *block, std::size_t size);
void release(void *block);

// Sets this thread's budget for the decode in its scope.
class Scope {
public:
    explicit Scope(std::size_t bytes);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

}  // namespace vesk::pictures::budget
