// Page action for the end-to-end tests of the file search: logs each answer
// of sys.searchFiles on standard error and ends the shell.
import QtQuick

Item {
    Connections {
        target: sys
        function onFilesFound(query, results) {
            console.log("filesFound " + JSON.stringify(query) + " " + JSON.stringify(results))
            Qt.quit()
        }
    }

    function search(args) {
        sys.searchFiles(args.query)
    }
}
