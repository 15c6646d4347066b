import QtQuick
import Qt5Compat.GraphicalEffects
import Tavrin.Ui

// A card's soft shadow drawn by a shader. ShadowBox loads it by name only where shaders run, so
// that the software renderer never loads the effects module and its shader compiler.
RectangularGlow {
    property real cardRadius

    glowRadius: Ui.r(20)
    spread: 0
    color: AppPalette.cardShadow
    cornerRadius: cardRadius + Ui.r(10) + glowRadius
}
