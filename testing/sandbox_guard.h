#pragma once
// For tests that write under /run or /tmp's fixed paths, or run the real
// programs: they may only run inside testing/sandbox, where those paths are
// private. The sandbox leaves a marker on its own /run (a token it also puts
// in VESK_SANDBOX_MARK); a test that finds no matching marker is on the host
// and must not go on.
//
// Use at namespace scope in the test file:
//   [[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();
// Outside the sandbox every test of the program then fails before it runs,
// with a sentence that says why.
#include <string>

namespace vesk::testing {

// Empty inside the sandbox; else why this process is not inside it.
std::string outsideSandbox();

// Registers the check for the whole test program; true, for use as an initialiser.
bool requireSandbox();

}  // namespace vesk::testing
