// The e-paper screen mode in which the scene shows a refresh mode number;
// 0, the scene's number before its first update, keeps the item's own "UI".
.pragma library

function screenModeFor(mode) {
    switch (mode) {
    case 0: return "UI"
    case 1: return "Fast"
    case 3: return "Color"
    case 9: return "Sleep"
    default: return "Clean"
    }
}
