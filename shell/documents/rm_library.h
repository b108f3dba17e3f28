#pragma once
// The stock application's document store as the pages see it: its folders
// and documents listed from an index of the store's files, the path down to
// an item, PDFs and EPUBs added to it, items brought into the person's
// folders (notebooks converted to our own format) and files to attach. The
// store is shared with the stock application, so existing items are only
// read, never rewritten.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "shell/documents/rm_store_format.h"

class RmLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    // What tests replace: the clock of the rescan limit, export times and
    // notebook folder names, the ids of new items, the data folder and the
    // conversion's writes.
    struct Seams {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::function<QString()> newId;
        // The shell's data folder, whose mail store and Documents take attachments.
        QString dataDir;
        // Every file a notebook conversion writes goes through here.
        std::function<bool(const QString &path, const QByteArray &bytes)> writeFile;
    };

    // The store folder from VESK_XOCHITL_DIR, else the stock application's own.
    explicit RmLibrary(QObject *parent = nullptr);
    RmLibrary(const QString &root, Seams seams, QObject *parent = nullptr);

    Q_INVOKABLE QVariantList list(const QString &parent);
    Q_INVOKABLE QVariantList trail(const QString &id);
    Q_INVOKABLE QVariantMap exportFile(const QString &path, const QString &parent, const QString &name);
    bool available() const;

    // Converted notebooks go under root; the page size is kept unless both
    // sides are at least 400.
    Q_INVOKABLE void setNotebooks(const QString &root, int pageW, int pageH);
    // Documents are copied into dest under free names, folders recreated
    // there; notebooks always go under the notebooks root.
    Q_INVOKABLE QVariantMap importItem(const QString &id, const QString &dest);
    // A stock PDF or EPUB as it is, or a notebook drawn into a PDF in dest,
    // which must lie in the mail store, Documents or the stock store.
    Q_INVOKABLE QVariantMap attachable(const QString &id, const QString &dest);
    // The new notebook folder under the notebooks root, or empty.
    QString convertNotebook(const RmEntry &entry);

    const QString &root() const { return root_; }
    // Rescans the store unless the last scan is less than 3 s old.
    void scanIndex();
    static bool writeFileAtomic(const QString &path, const QByteArray &bytes);

private:
    struct ImportTally;
    void importEntry(const RmEntry &entry, const QString &folder, ImportTally &tally);
    QString storePath(const QString &id, const QString &suffix) const;

    QString root_;
    Seams seams_;
    QHash<QString, RmEntry> index_;
    QDateTime lastScan_;
    QString notebooksRoot_;
    int pageWidth_ = 1620;
    int pageHeight_ = 1940;
};
