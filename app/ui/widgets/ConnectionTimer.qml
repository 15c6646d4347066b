import QtQuick
import Tavrin.Ui

// The elapsed time of the running tunnel session, HH:MM:SS. It moves on with every notification
// of VpnProvider, which the session timer sends once a second; without a session it reads
// 00:00:00 in a lighter tone.
StyledText {
    id: timer

    text: Extensions.formatTime(VpnProvider.connectionTime)
    textStyle: TavrinVpnStyles.timerExtraLarge
    color: VpnProvider.isSessionActive ? AppPalette.bodyText : AppPalette.secondaryText
    horizontalAlignment: Text.AlignHCenter
    maximumLineCount: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("connection_time") + " " + text
}
