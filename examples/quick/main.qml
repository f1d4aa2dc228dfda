import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glimm

// A sign board above a text box that is its text, and a button that starts and pauses it.
ApplicationWindow {
    width: 640
    height: 160
    visible: true
    title: "Marquee"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Marquee {
            id: marquee
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: message.text
            // An amber sign on black that moves one cell every 60 ms.
            cellColor: "#ffb000"
            groundColor: "black"
            step: 1
            interval: 60
            running: true
            Accessible.name: text
        }

        RowLayout {
            Layout.margins: 6
            TextField {
                id: message
                Layout.fillWidth: true
                text: "Hello, sign board! "
            }
            Button {
                text: "Switch"
                onClicked: marquee.running = !marquee.running
            }
        }
    }
}
