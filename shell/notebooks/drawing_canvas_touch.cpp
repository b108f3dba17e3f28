// Fingers on the drawing item never draw: one pans a zoomed page or drags an
// aid or the pending selection, two pinch to zoom, and quick taps of two or
// three fingers undo or redo.
#include <cmath>

#include "shell/core/input/pen_input.h"
#include "shell/notebooks/drawing_canvas.h"

namespace {

// What the current finger sequence is doing. The press chooses the mode, and the only later change
// is from Pan to Pinch when a second finger moves; a pinch never turns back into a pan.
enum TouchMode { None = 0, Pan = 1, MoveRuler = 2, TurnRuler = 3, MoveVanishing1 = 4, MoveVanishing2 = 5,
                 MoveSelection = 6, Pinch = 7 };

// Measured in item pixels, unlike the two ruler limits below, which are page units.
constexpr double kVanishingReach = 50;
constexpr double kRulerReachAcross = 60;
constexpr double kRulerTurnZone = 120;
constexpr double kMovedBeyond = 24;
constexpr qint64 kQuickTapMs = 400;
// Changes of 12% or less are taken as unsteady fingers: 200 to 210 is a ratio of 1.05 and doesn't
// zoom.
constexpr double kPinchRatioCounts = 0.12;
constexpr double kPinchShiftCounts = 30;

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

}  // namespace

void DrawingCanvas::endFingerSequence()
{
    pinched = false;
    touching = false;
    touchMode = None;
}

// Takes the finger both in item and in page coordinates. What lies under it is tried in order of
// priority: pending selection, vanishing points, ruler, and otherwise the page itself, so a
// selection lying over the ruler is the one that moves.
void DrawingCanvas::fingerPress(QPointF itemPoint, QPointF p)
{
    touchLast = touchStart = itemPoint;
    touchMode = Pan;
    touchClock.start();
    touchFingers = std::max(PenInput::fingers(), 1);
    pinched = touchMoved = false;
    if (selection.active && selectionPolygon().containsPoint(p, Qt::OddEvenFill)) {
        touchMode = MoveSelection;
        dragStart = p;
        dragStartTransform = selection.transform;
        return;
    }
    const QTransform t = viewTransform();
    if (perspective_ != 0) {
        // Compared after mapping to the item, so the dot is equally easy to hit at any zoom.
        if (length(t.map(vanishing1) - itemPoint) <= kVanishingReach) {
            touchMode = MoveVanishing1;
            return;
        }
        if (perspective_ >= 2 && length(t.map(vanishing2) - itemPoint) <= kVanishingReach) {
            touchMode = MoveVanishing2;
            return;
        }
    }
    if (ruler_) {
        // Turns the offset from the centre into the ruler's own axes. On a 600 page the ruler
        // reaches 270 each way, so a finger up to 150 from the centre moves it and one beyond that
        // turns it.
        const QPointF d = p - rulerCentre;
        const double c = std::cos(rulerAngle);
        const double s = std::sin(rulerAngle);
        const double along = std::abs(c * d.x() + s * d.y());
        const double half = current.size.width() * 0.9 / 2;
        if (std::abs(c * d.y() - s * d.x()) < kRulerReachAcross && along < half)
            touchMode = along > half - kRulerTurnZone ? TurnRuler : MoveRuler;
    }
}

void DrawingCanvas::fingerMove(QPointF itemPoint, QPointF q)
{
    const QPointF delta = itemPoint - touchLast;
    touchLast = itemPoint;
    const int n = PenInput::fingers();
    // Keeps the highest count seen, as fingers seldom lift together and the last one up would
    // otherwise look like a one-finger tap.
    touchFingers = std::max(touchFingers, n);
    if (length(itemPoint - touchStart) > kMovedBeyond)
        touchMoved = true;
    if (touchMode == Pan || touchMode == Pinch) {
        // When one finger of a pinch has lifted, the last measured distance and centre are kept
        // for the release, and the remaining finger doesn't pan.
        if (n <= 1) {
            if (touchMode == Pan && zoom_ > 1.001) {
                pan += delta;
                clampPan();
                redrawAll();
            }
            return;
        }
        const QPointF f0 = mapFromScene(PenInput::finger(0));
        const QPointF f1 = mapFromScene(PenInput::finger(1));
        // At least 1, so the ratio taken on release never divides by zero.
        const double d = std::max(length(f0 - f1), 1.0);
        const QPointF c = (f0 + f1) / 2;
        if (touchMode != Pinch) {
            pinched = true;
            pinchStartDistance = d;
            touchMode = Pinch;
            pinchStartCentre = c;
            pinchStartZoom = zoom_;
        }
        // Only recorded here; the zoom is applied once, in fingerRelease.
        pinchDistance = d;
        pinchCentre = c;
        return;
    }
    const QPointF byPage = delta / (baseScale() * zoom_);
    switch (touchMode) {
    case MoveRuler:
        rulerCentre += byPage;
        update();
        break;
    case TurnRuler: {
        // Adds the change in the finger's direction as seen from the centre, so the ruler turns
        // with the finger without jumping to it.
        const QPointF now = q - rulerCentre;
        const QPointF before = q - byPage - rulerCentre;
        rulerAngle += std::atan2(now.y(), now.x()) - std::atan2(before.y(), before.x());
        update();
        break;
    }
    case MoveVanishing1:
    case MoveVanishing2: {
        QPointF &moved = touchMode == MoveVanishing1 ? vanishing1 : vanishing2;
        QPointF &other = touchMode == MoveVanishing1 ? vanishing2 : vanishing1;
        moved += byPage;
        if (perspective_ >= 2)
            other.setY(moved.y());  // the horizon stays level
        update();
        break;
    }
    case MoveSelection: {
        const QRect old = selectionViewRect();
        // The whole offset since the press is applied to the transform saved then, so rounding
        // doesn't build up over many moves. The old rectangle is read first, to repaint the place
        // being left.
        const QPointF by = q - dragStart;
        selection.transform = dragStartTransform * QTransform::fromTranslate(by.x(), by.y());
        repaintSelection(old);
        break;
    }
    default:
        break;
    }
}

// Returns false when touch gestures are off, leaving the release to the caller. Otherwise it
// finishes the pinch, tap or pan and ends the sequence.
bool DrawingCanvas::fingerRelease()
{
    if (!touchGestures_) {
        touching = false;
        touchMode = None;
        return false;
    }
    const bool quick = touchClock.isValid() && touchClock.elapsed() < kQuickTapMs;
    auto tap = [this] {
        if (touchFingers > 2)
            redo();
        else if (touchFingers == 2)
            undo();
    };
    if (touchMode == Pinch) {
        const double r = pinchStartDistance > 1 ? pinchDistance / pinchStartDistance : pinchDistance;
        if (std::abs(r - 1) > kPinchRatioCounts || length(pinchCentre - pinchStartCentre) > kPinchShiftCounts) {
            // Must be read before zoom_ changes, since it asks which page point was under the
            // fingers at the start. The new pan puts that point under their final centre. From
            // zoom 2, spreading from 200 to 300 gives 2 x 1.5 = 3.
            const QPointF anchor = toPage(pinchStartCentre);
            zoom_ = std::clamp(pinchStartZoom * r, 1.0, 6.0);
            pan = pinchCentre - anchor * (baseScale() * zoom_);
            clampPan();
            emit viewChanged();
            redrawAll();
            emit needsCleanRefresh();
        } else if (quick) {
            tap();
        }
    } else if (quick && !touchMoved) {
        tap();
    } else if (touchMode == Pan && zoom_ > 1.001) {
        emit needsCleanRefresh();
    }
    endFingerSequence();
    return true;
}
