// Our small interface for running and testing the shell on this machine.
// It shows which backend objects and item types the shell offers, logs them
// for tests, and runs the action named by startArgs.action, so one interface
// serves the end-to-end tests.
import QtQuick
import Fernhill 1.0

Item {
    id: root
    width: 954
    height: 1696

    readonly property var contextNames: ["sys", "display", "power", "wifi", "region", "mail", "ai",
        "share", "printer", "calendar", "music", "photos", "rmlib", "notebooks", "appHost", "pen",
        "touch", "inkReader", "terminal"]

    function contextValue(name) {
        switch (name) {
        case "sys": return sys
        case "display": return display
        case "power": return power
        case "wifi": return wifi
        case "region": return region
        case "mail": return mail
        case "ai": return ai
        case "share": return share
        case "printer": return printer
        case "calendar": return calendar
        case "music": return music
        case "photos": return photos
        case "rmlib": return rmlib
        case "notebooks": return notebooks
        case "appHost": return appHost
        case "pen": return pen
        case "touch": return touch
        case "inkReader": return inkReader
        case "terminal": return terminal
        }
        return undefined
    }

    function describe(value) {
        if (value === null)
            return "null"
        if (value === undefined)
            return "undefined"
        var text = value.toString()
        var cut = text.indexOf("(")
        return cut > 0 ? text.substring(0, cut) : text
    }

    // Item types of the shell, created once to show they are there.
    readonly property var typeNames: ["InkCanvas", "ScreenMode", "QtfbView", "PdfDocument",
        "DrawingCanvas", "BookView", "PenGestures"]
    Item {
        id: typeHost
        visible: false
        InkCanvas { objectName: "InkCanvas" }
        ScreenMode { objectName: "ScreenMode" }
        QtfbView { objectName: "QtfbView" }
        PdfDocument { objectName: "PdfDocument" }
        DrawingCanvas { objectName: "DrawingCanvas" }
        BookView { objectName: "BookView" }
        PenGestures { objectName: "PenGestures"; on: false }
    }

    SystemActions { id: systemActions }
    SearchActions { id: searchActions }
    ClientActions { id: clientActions }

    function runAction(args) {
        switch (args.action) {
        case "quit": Qt.quit(); break
        case "restart": sys.restartShell(); break
        case "launch": sys.launch(args.id); break
        case "exit": sys.restartIntoRemarkable(); break
        case "runTool": systemActions.runTool(args); break
        case "setting": systemActions.logSetting(args); break
        case "setSetting": systemActions.setSetting(args); break
        case "apps": systemActions.apps(); break
        case "errorReport": systemActions.errorReport(); break
        case "search": searchActions.search(args); break
        // Refreshes wait for the event loop, when the window has its panel size.
        case "refresh": Qt.callLater(function() { console.log("refresh " + (args.w === undefined ? display.refreshAll(args.mode) : display.refresh(args.x, args.y, args.w, args.h, args.mode))) }); break
        case "ghost": console.log("ghost " + display.ghost(args.mode)); break
        case "ink": clientActions.showInk(); break
        case "notebooks": Qt.createComponent("NotebooksPage.qml").createObject(root, {"args": args}); break
        case "notebook": Qt.createComponent("NotebookPage.qml").createObject(root, {"args": args}); break
        case "pdf": Qt.createComponent("PdfPage.qml").createObject(root).open(args); break
        case "app": Qt.createComponent("AppPage.qml").createObject(root, {"args": args}); break
        case "wifi": Qt.createComponent("WifiPage.qml").createObject(root, {"args": args}); break
        case "region": Qt.createComponent("RegionPage.qml").createObject(root, {"args": args}); break
        case "power": Qt.createComponent("PowerPage.qml").createObject(root, {"args": args}); break
        case "terminal": Qt.createComponent("TerminalPage.qml").createObject(root, {"args": args}); break
        case "music": Qt.createComponent("MusicPage.qml").createObject(root, {"args": args}); break
        case "book": Qt.createComponent("BookPage.qml").createObject(root).open(args); break
        case "photos": Qt.createComponent("PhotosPage.qml").createObject(root); break
        case "tools": Qt.createComponent("ToolsPage.qml").createObject(root, {"args": args}); break
        case "rmlib": Qt.createComponent("RmLibraryPage.qml").createObject(root, {"args": args}); break
        case "ai": Qt.createComponent("AiPage.qml").createObject(root, {"args": args}); break
        case "printer": Qt.createComponent("PrinterPage.qml").createObject(root, {"args": args}); break
        }
    }

    Component.onCompleted: {
        for (var i = 0; i < contextNames.length; ++i)
            console.log("context " + contextNames[i] + " " + describe(contextValue(contextNames[i])))
        console.log("value tablet " + tablet)
        console.log("value startPage " + startPage)
        console.log("value onlyApp " + onlyApp)
        console.log("value fullPackage " + fullPackage)
        console.log("value appPackage " + appPackage)
        console.log("value hasUpdater " + hasUpdater)
        console.log("value packageName " + packageName)
        console.log("value startArgs " + JSON.stringify(startArgs))
        console.log("value display.engineClass " + display.engineClass)
        for (var t = 0; t < typeHost.data.length; ++t)
            console.log("type " + typeHost.data[t].objectName + " " + describe(typeHost.data[t]))
        runAction(startArgs)
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    Column {
        anchors.fill: parent
        anchors.margins: 48
        spacing: 16

        Text {
            text: "Vellora"
            font.pixelSize: 72
            font.bold: true
        }
        Text {
            text: "Tablet " + tablet + " · start page " + startPage + " · version " + sys.version
            font.pixelSize: 28
        }
        Rectangle { width: parent.width; height: 3; color: "black" }
        Repeater {
            model: root.contextNames
            Text {
                text: modelData + ": " + root.describe(root.contextValue(modelData))
                font.pixelSize: 26
            }
        }
    }
}
