#pragma once
// What the stand-in was asked to do, one line per call, appended to the file
// named by VESK_EPAPER_LOG (nothing is written when it is unset or empty).
// The variable is read on every call, so a test may point it elsewhere.

namespace epaper_standin {

[[gnu::format(printf, 1, 2)]] void logCall(const char *format, ...);

}  // namespace epaper_standin
