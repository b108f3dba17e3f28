#pragma once
// The offscreen Qt application that the shell's parsers need, one per run.

namespace vesk::fuzz {

void startQtApplication();

}  // namespace vesk::fuzz
