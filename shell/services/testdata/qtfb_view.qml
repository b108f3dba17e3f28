import QtQuick
import Fernhill 1.0

QtfbView {
    width: 200
    height: 200
}
