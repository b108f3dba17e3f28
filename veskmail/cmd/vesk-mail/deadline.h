#pragma once
// A deadline for one stretch of a command's work, derived from the
// request's context and ended with the scope, so its timer never outlives
// the work it bounds.

#include <chrono>

#include "veskmail/base/context.h"

namespace vesk::mail {

class Deadline {
public:
    Deadline(const base::Context &parent, base::Clock::duration limit) : context_(parent.withTimeout(limit)) {}
    ~Deadline() { context_.cancel(); }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    const base::Context &context() const { return context_; }

private:
    base::Context context_;
};

}  // namespace vesk::mail
