// The file-kind icon of a listed file or folder, from the "icons" provider.
import QtQuick

Image {
    property var entry: ({})
    readonly property var kinds: ({
        "pdf": "pdf/", "epub": "book/", "txt": "text/", "md": "text/", "html": "code/HTML", "htm": "code/HTML",
        "jpg": "image/", "jpeg": "image/", "png": "image/", "gif": "image/", "webp": "image/",
        "mp3": "audio/", "ogg": "audio/", "flac": "audio/", "mp4": "video/", "mkv": "video/",
        "zip": "archive/", "tar": "archive/", "gz": "archive/", "doc": "doc/DOC", "docx": "doc/DOC",
        "odt": "doc/ODT", "xls": "sheet/XLS", "xlsx": "sheet/XLS", "ods": "sheet/ODS", "ppt": "slides/PPT",
        "pptx": "slides/PPT", "odp": "slides/ODP", "js": "code/JS", "py": "code/PY", "cpp": "code/C++"
    })
    width: 96
    height: 80
    sourceSize: Qt.size(width, height)
    source: "image://icons/" + (entry.dir ? "folder"
        : kinds[entry.suffix] !== undefined ? kinds[entry.suffix]
        : "file/" + (entry.suffix || "").toUpperCase().substring(0, 4))
}
