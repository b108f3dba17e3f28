// The book page of our interface, shown by the action "book": the books of
// the Documents folder (HTML, text, Markdown, and e-books through the e-book
// program), and the reader: tap the left or right of the page to turn it,
// drag across a line to mark its sentence, search, change the type size, and
// tap the bar at the bottom to jump. {"action":"book","file":"name.txt"} opens
// a file of Documents (or an absolute path) at once; "fontSize", "find" and
// "mark" ([x0, y, x1]) then act on it. Logs what it does for the end-to-end tests.
import QtQuick
import Fernhill 1.0

Rectangle {
    id: reader
    anchors.fill: parent
    color: "white"
    z: 2

    readonly property string documents: sys.dataDir + "/Documents"
    readonly property var bookSuffixes: ["html", "htm", "xhtml", "txt", "md", "epub"]
    property var files: []
    property var args: ({})
    property string status: ""

    function open(startArgs) {
        args = startArgs
        if (args.file)
            openFile(args.file.charAt(0) === "/" ? args.file : documents + "/" + args.file)
        else
            list()
    }

    function list() {
        book.source = ""
        var found = []
        var entries = sys.listDir(documents)
        for (var i = 0; i < entries.length; ++i) {
            if (!entries[i].dir && bookSuffixes.indexOf(entries[i].suffix) >= 0)
                found.push(entries[i])
        }
        files = found
        console.log("book-page listed " + found.map(function(f) { return f.name }).join(","))
    }

    function openFile(path) {
        status = ""
        if (path.toLowerCase().endsWith(".epub")) {
            status = "Preparing the book…"
            sys.openBook(path)
        } else {
            show(path)
        }
    }

    function show(path) {
        book.marks = []
        book.source = path
        console.log("book-page opened " + path + " pages " + book.pageCount)
        if (args.fontSize !== undefined) {
            book.fontSize = args.fontSize
            console.log("book-page font " + book.fontSize + " pages " + book.pageCount)
        }
        if (args.find !== undefined)
            find(args.find)
        if (args.mark !== undefined)
            mark(args.mark[0], args.mark[1], args.mark[2])
        args = ({})
    }

    function find(text) {
        var page = book.findPage(text)
        console.log("book-page found " + JSON.stringify(text) + " " + page)
        if (page >= 0)
            book.page = page
        else
            status = "Not found"
    }

    function mark(x0, y, x1) {
        var sentence = book.textAt(x0, y, x1)
        console.log("book-page marked " + JSON.stringify(sentence))
        if (sentence.text !== undefined)
            book.marks = book.marks.concat([{ "from": sentence.from, "to": sentence.to }])
    }

    Connections {
        target: sys
        function onBookOpened(path, opened) {
            console.log("book-page prepared " + JSON.stringify(opened))
            if (opened.html !== undefined)
                reader.show(opened.html)
            else
                reader.status = opened.error !== undefined ? opened.error : "The book has no pages."
        }
    }

    Row {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        height: 80
        spacing: 12

        Repeater {
            model: [
                { label: "Books", act: function() { reader.list() } },
                { label: "Back", act: function() { book.page = book.page - 1 } },
                { label: "Next", act: function() { book.page = book.page + 1 } },
                { label: "A−", act: function() { book.fontSize = book.fontSize - 4 } },
                { label: "A+", act: function() { book.fontSize = book.fontSize + 4 } },
                { label: "Find", act: function() { reader.find(search.text) } }
            ]
            Rectangle {
                width: label.width + 32
                height: bar.height
                border.width: 3
                radius: 12
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData.label
                    font.pixelSize: 30
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: modelData.act()
                }
            }
        }
        Rectangle {
            width: 180
            height: bar.height
            border.width: 2
            TextInput {
                id: search
                anchors.fill: parent
                anchors.margins: 12
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 28
                clip: true
                onAccepted: reader.find(text)
            }
        }
    }

    Text {
        id: state
        anchors.left: parent.left
        anchors.top: bar.bottom
        anchors.margins: 16
        height: 40
        font.pixelSize: 26
        text: reader.status !== "" ? reader.status
            : book.source === "" ? "Documents"
            : "Page " + (book.page + 1) + " of " + book.pageCount + " · type " + book.fontSize
    }

    BookView {
        id: book
        visible: source !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: state.bottom
        anchors.bottom: progress.top
        fontFamily: "DejaVu Sans"

        MouseArea {
            anchors.fill: parent
            property real startX: 0
            property real startY: 0
            onPressed: function(mouse) { startX = mouse.x; startY = mouse.y }
            onReleased: function(mouse) {
                if (Math.abs(mouse.x - startX) > 24)
                    reader.mark(startX, startY, mouse.x)
                else if (mouse.x < width / 3)
                    book.page = book.page - 1
                else if (mouse.x > width * 2 / 3)
                    book.page = book.page + 1
            }
        }
    }

    // Where the page stands in the book; a tap jumps there.
    Rectangle {
        id: progress
        visible: book.source !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: 40
        border.width: 2
        Rectangle {
            width: parent.width * book.fractionOf(book.page + 1)
            height: parent.height
            color: "black"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: function(mouse) { book.page = book.pageAt(mouse.x / width) }
        }
    }

    ListView {
        visible: book.source === ""
        anchors.fill: book
        anchors.margins: 32
        clip: true
        model: reader.files
        delegate: Item {
            width: ListView.view.width
            height: 104
            Row {
                spacing: 24
                anchors.verticalCenter: parent.verticalCenter
                FileIcon { entry: modelData }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                    font.pixelSize: 36
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: reader.openFile(modelData.path)
            }
        }
    }
}
