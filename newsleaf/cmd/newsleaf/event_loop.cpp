/*
 * Takes events one at a time and turns them into calls on the application, all on the calling
 * thread, until one of the two end events returns. The state kept between events is whether a
 * press is open and where it began; pen and touch share it.
 */
#include "newsleaf/cmd/newsleaf/event_loop.h"

#include "appscreen/qtfb_protocol.h"
#include "newsleaf/base/log.h"

namespace newsleaf {

LoopEnd runLoop(qtfb::EventQueue &events, app::App &app, const vesk::base::Context &context)
{
    bool down = false;
    int startX = 0, startY = 0;
    while (true) {
        const auto event = events.next();
        using Kind = qtfb::EventQueue::Event::Kind;
        switch (event.kind) {
        case Kind::Terminated:
            log::line("terminated by the host");
            return LoopEnd::Terminated;
        case Kind::Exit:
            log::line("exit button");
            return LoopEnd::ExitButton;
        case Kind::Rotation:
            log::linef("orientation report: {}", event.rotation);
            // The false says that this report did not come at start-up.
            app.DeviceRotation(event.rotation, false);
            break;
        case Kind::Input: {
            const qtfb::InputEvent &input = event.input;
            if (input.Type == ::qtfb::TouchPress || input.Type == ::qtfb::PenPress) {
                // A second press before a release overwrites the start, so the gesture runs from
                // the latest press.
                down = true;
                startX = input.X;
                startY = input.Y;
            } else if (input.Type == ::qtfb::TouchRelease || input.Type == ::qtfb::PenRelease) {
                // With no open press, startX and startY still hold an older gesture or zeros, so
                // the release point replaces them.
                if (!down) {
                    startX = input.X;
                    startY = input.Y;
                }
                app.Release(context, startX, startY, input.X, input.Y);
                // Closes the gesture; otherwise a later lone release would start from this old
                // press.
                down = false;
            }
            break;
        }
        }
    }
}

}  // namespace newsleaf
