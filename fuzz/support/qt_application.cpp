#include "fuzz/support/qt_application.h"

#include <QGuiApplication>

#include <cstdlib>

namespace vesk::fuzz {

void startQtApplication()
{
    static int argc = 1;
    static char name[] = "vesk-fuzz";
    static char *argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: the run ends with exit(), and a Qt application torn
    // down among the static destructors can take other statics with it.
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace vesk::fuzz
