import QtQuick
import Tavrin.Ui

// The elapsed time of the running tunnel session, HH:MM:SS. It moves on with every notification
// of VpnProvider, which the session timer sends once a second; without a session it reads
// 00:00:00 in a lighter tone. While a dropped tunnel is being brought back it says so instead of
// showing a count, since nothing is carried meanwhile.
StyledText {
    id: timer

    readonly property bool reconnecting: VpnProvider.isReconnecting
    readonly property string reconnectText: VpnProvider.isWaitingForNetwork
                                            ? qsTr("waiting_for_network") : qsTr("reconnecting")

    text: reconnecting ? reconnectText : Extensions.formatTime(VpnProvider.connectionTime)
    textStyle: reconnecting ? TavrinVpnStyles.titleLarge : TavrinVpnStyles.timerExtraLarge
    color: VpnProvider.isSessionActive || reconnecting ? AppPalette.bodyText
                                                       : AppPalette.secondaryText
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    maximumLineCount: reconnecting ? 2 : 1
    Accessible.role: Accessible.StaticText
    Accessible.name: reconnecting ? text : qsTr("connection_time") + " " + text
}
