import QtQuick
Item { property string page: "settings" }
