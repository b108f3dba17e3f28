// The AI page of our interface (action "ai"): a typed question with its
// streamed answer, the key and the service settings, the service check,
// the saved questions and the answer as a PDF in the Documents folder.
// Signals are logged on standard error ("ai ..."). startArgs: text asks
// that question at once, pdf: true saves its answer as a PDF, check: true
// checks the service; quit: true ends the shell after the first result.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property string question: ""
    property string answer: ""
    property string status: ""
    property var saved: ai.history()

    anchors.fill: parent
    z: 2
    color: "white"

    function savePdf() {
        const path = ai.exportPdf(page.question, page.answer, "", sys.dataDir + "/Documents")
        page.status = path === "" ? "The PDF couldn't be written." : "Saved " + path
        console.log("ai pdf " + JSON.stringify(path))
    }

    function done() {
        if (page.args.quit)
            Qt.quit()
    }

    Connections {
        target: ai
        function onBusyChanged() { console.log("ai busy " + ai.busy) }
        function onPartial(q, a) {
            page.question = q
            page.answer = a
            console.log("ai partial " + JSON.stringify(a))
        }
        function onAnswered(q, a) {
            page.question = q
            page.answer = a
            page.status = ""
            ai.addHistory(q, a, "")
            page.saved = ai.history()
            console.log("ai answered " + JSON.stringify(q) + " " + JSON.stringify(a))
            if (page.args.pdf)
                page.savePdf()
            page.done()
        }
        function onFailed(code, error) {
            page.status = error
            console.log("ai failed " + code + " " + JSON.stringify(error))
            page.done()
        }
        function onChecked(ok, error) {
            page.status = ok ? "The service answered." : error
            console.log("ai checked " + ok + " " + JSON.stringify(error))
            page.done()
        }
        function onKeyChanged() { console.log("ai key " + ai.hasKey + " " + ai.keyHint) }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Text { text: "Ask the AI"; font.pixelSize: 40; font.bold: true }
        Rectangle {
            width: parent.width; height: 64; border.width: 2
            TextInput { id: typed; anchors.fill: parent; anchors.margins: 12; font.pixelSize: 28 }
        }
        Row {
            spacing: 16
            PageButton {
                text: ai.busy ? "Stop" : "Ask"
                onClicked: ai.busy ? ai.cancel() : ai.ask("", typed.text)
            }
            PageButton { text: "Check the service"; enabled: !ai.busy; onClicked: ai.check() }
            PageButton {
                text: "Save as PDF"
                enabled: page.answer !== ""
                onClicked: page.savePdf()
            }
        }
        Text { text: page.status; textFormat: Text.PlainText; font.pixelSize: 22; wrapMode: Text.Wrap; width: parent.width }
        Text {
            text: page.answer
            textFormat: Text.PlainText
            font.pixelSize: 26
            wrapMode: Text.Wrap
            width: parent.width
            height: 360
            clip: true
        }

        Text { text: "Key " + (ai.hasKey ? ai.keyHint : "not set"); textFormat: Text.PlainText; font.pixelSize: 24 }
        Row {
            spacing: 16
            Rectangle {
                width: 420; height: 56; border.width: 2
                TextInput { id: key; anchors.fill: parent; anchors.margins: 10; font.pixelSize: 24; echoMode: TextInput.Password }
            }
            PageButton { text: "Set key"; onClicked: { ai.setKey(key.text); key.text = "" } }
        }
        Row {
            spacing: 16
            Rectangle {
                width: 420; height: 56; border.width: 2
                TextInput { id: base; anchors.fill: parent; anchors.margins: 10; font.pixelSize: 22; text: ai.service.base }
            }
            Rectangle {
                width: 240; height: 56; border.width: 2
                TextInput { id: model; anchors.fill: parent; anchors.margins: 10; font.pixelSize: 22; text: ai.service.model }
            }
            PageButton { text: "Use service"; onClicked: ai.setService(base.text, model.text, ai.service.reasoning) }
        }

        Text { text: "Saved questions"; font.pixelSize: 28; font.bold: true }
        Repeater {
            model: page.saved.slice(0, 5)
            Row {
                spacing: 16
                Text {
                    text: modelData.when + "  " + modelData.question
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    width: 600
                    elide: Text.ElideRight
                }
                PageButton { text: "Show"; onClicked: { page.question = modelData.question; page.answer = modelData.answer } }
                PageButton { text: "Remove"; onClicked: { ai.removeHistory(modelData.id); page.saved = ai.history() } }
            }
        }
    }

    Component.onCompleted: {
        console.log("ai page key=" + ai.hasKey + " saved=" + saved.length)
        if (args.text !== undefined) {
            typed.text = args.text
            ai.ask("", args.text)
        } else if (args.check) {
            ai.check()
        }
    }
}
