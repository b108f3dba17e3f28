#include "bridge/shared_mapping.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace {

// Where a copy in progress on this thread resumes after a bus error. The
// bridge is a program, not a loaded library, so its thread variables sit
// in the static block that a signal handler may reach without a call.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf *copyInProgress = nullptr;
struct sigaction earlierBusAction {};

void onBusError(int signal, siginfo_t *info, void *context)
{
    if (copyInProgress)
        siglongjmp(*copyInProgress, 1);
    // Not a copy of ours: what would have happened without us.
    if (earlierBusAction.sa_flags & SA_SIGINFO) {
        earlierBusAction.sa_sigaction(signal, info, context);
    } else if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
    } else {
        ::sigaction(SIGBUS, &earlierBusAction, nullptr);
        ::raise(SIGBUS);
    }
}

void catchBusErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        // Not blocked while handled, so leaving the handler by a jump that
        // does not restore the signal mask leaves the thread as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &earlierBusAction);
    });
}

struct RowCopy {
    const unsigned char *source;
    std::size_t stride;
    std::size_t rowBytes;
    int rows;
    unsigned char *target;
    std::size_t targetStride;

    void run() const
    {
        if (rowBytes == stride && stride == targetStride) {
            std::memcpy(target, source, rowBytes * std::size_t(rows));
            return;
        }
        for (int row = 0; row < rows; ++row)
            std::memcpy(target + std::size_t(row) * targetStride, source + std::size_t(row) * stride, rowBytes);
    }
};

bool copyCatchingBusErrors(const RowCopy &rows)
{
    // Only this survives the jump back; nothing else is used after it.
    const RowCopy *volatile copy = &rows;
    sigjmp_buf resume;
    // No signal mask saved: that would cost a system call per copy.
    if (sigsetjmp(resume, 0) != 0) {
        copyInProgress = nullptr;
        return false;
    }
    copyInProgress = &resume;
    copy->run();
    copyInProgress = nullptr;
    return true;
}

}  // namespace

SharedMapping::~SharedMapping()
{
    if (data_)
        ::munmap(const_cast<unsigned char *>(data_), bytes_);
}

bool SharedMapping::map(int descriptor, std::size_t bytes)
{
    if (data_ || bytes == 0)
        return data_ != nullptr;
    void *address = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED)
        return false;
    catchBusErrors();
    data_ = static_cast<const unsigned char *>(address);
    bytes_ = bytes;
    return true;
}

bool SharedMapping::copyRows(std::size_t offset, std::size_t stride, std::size_t rowBytes, int rows,
                             unsigned char *target, std::size_t targetStride) const
{
    return copyCatchingBusErrors({data_ + offset, stride, rowBytes, rows, target, targetStride});
}
