// Supervisor requests and test-boot confirmation; not built yet.
#include "shell/core/system.h"

void System::launch(const QString &) {}
void System::restartIntoRemarkable() {}
void System::reboot() {}
void System::powerOff() {}
void System::keep() { emit trialChanged(); }
