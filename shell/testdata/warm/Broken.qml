import QtQuick
Item { AlsoMissingType { } }
