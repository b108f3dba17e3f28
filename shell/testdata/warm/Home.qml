import QtQuick
Item { property string page: "home" }
