// Page actions that drive the system object for the end-to-end tests: each
// logs what it got back on standard error and ends the shell.
import QtQuick

Item {
    Connections {
        target: sys
        function onToolFinished(tag, code, result) {
            console.log("toolFinished " + tag + " " + code + " " + JSON.stringify(result))
            Qt.quit()
        }
    }

    function runTool(args) {
        sys.runTool(args.tool, args.args === undefined ? [] : args.args, args.tag === undefined ? "" : args.tag)
    }

    function logSetting(args) {
        console.log("setting " + args.key + " " + JSON.stringify(sys.setting(args.key, args.fallback)))
        Qt.quit()
    }

    function setSetting(args) {
        sys.setSetting(args.key, args.value)
        logSetting(args)
    }

    function apps() {
        console.log("apps " + JSON.stringify(sys.apps()))
        Qt.quit()
    }

    function errorReport() {
        console.log("errorReport " + JSON.stringify(sys.errorReport()))
        Qt.quit()
    }
}
