#pragma once
// The loop that turns the shell's messages into calls on the application
// until the shell ends the connection or the application asks to end.
#include "newsleaf/app/app.h"
#include "newsleaf/qtfb/event_queue.h"
#include "veskmail/base/context.h"

namespace newsleaf {

enum class LoopEnd { Terminated, ExitButton };

// Pen and touch share one gesture: a press remembers its point, and the
// next release hands the application the press point and the release point
// (a release without a press is a tap where it lifted). Moves change nothing.
LoopEnd runLoop(qtfb::EventQueue &events, app::App &app, const vesk::base::Context &context);

}  // namespace newsleaf
