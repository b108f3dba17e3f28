import QtQuick
Item { MissingHelperType { } }
