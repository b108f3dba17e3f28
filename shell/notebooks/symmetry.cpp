/*
 * Builds the list of transforms about a centre, identity first, that map a stroke's points to its
 * copies.
 */
#include "shell/notebooks/symmetry.h"

namespace notebook {

namespace {

QTransform scaledAbout(QPointF centre, double sx, double sy)
{
    // Qt applies the last call first: a point moves to the origin, is scaled, and moves back. With
    // centre x 100 and sx -1, 150 becomes 50, then -50, then 50.
    return QTransform().translate(centre.x(), centre.y()).scale(sx, sy).translate(-centre.x(), -centre.y());
}

QTransform rotatedAbout(QPointF centre, double degrees)
{
    return QTransform().translate(centre.x(), centre.y()).rotate(degrees).translate(-centre.x(), -centre.y());
}

}  // namespace

QList<QTransform> symmetryTransforms(quint32 mode, QPointF centre)
{
    QList<QTransform> transforms{QTransform()};
    switch (mode) {
    case 1:
        transforms << scaledAbout(centre, -1, 1);
        break;
    case 2:
        transforms << scaledAbout(centre, 1, -1);
        break;
    case 3:
        transforms << scaledAbout(centre, -1, 1) << scaledAbout(centre, 1, -1) << scaledAbout(centre, -1, -1);
        break;
    case 4:
    case 6:
    case 8:
        // The identity already stands for k = 0; mode 4 adds 90, 180 and 270 degrees.
        for (quint32 k = 1; k < mode; ++k)
            transforms << rotatedAbout(centre, k * 360.0 / mode);
        break;
    default:
        break;
    }
    return transforms;
}

}  // namespace notebook
