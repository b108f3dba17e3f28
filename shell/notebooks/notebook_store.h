#pragma once
// The notebooks under one root folder, as the interface lists, creates,
// renames, duplicates and removes them. Every call works on the folders on
// disk; nothing is kept between calls but the root.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class NotebookStore : public QObject {
    Q_OBJECT
public:
    // nowMs gives the time in milliseconds since the epoch (the system clock
    // when empty); it names new folders and stamps "modified".
    explicit NotebookStore(const QString &root, std::function<qint64()> nowMs = {});
    QString root() const { return root_; }

    // One map per notebook ("dir", "name", "pages", "modifiedMs", "thumb"),
    // newest first.
    Q_INVOKABLE QVariantList list() const;
    // The new notebook's folder, or "" when it could not be made.
    Q_INVOKABLE QString create(const QString &name, const QString &paper, int w, int h, const QString &firstPicture);
    Q_INVOKABLE QString create(const QString &name, const QString &paper, int w, int h);
    Q_INVOKABLE bool rename(const QString &dir, const QString &name);
    Q_INVOKABLE bool remove(const QString &dir);
    // The copy's folder, or "".
    Q_INVOKABLE QString duplicate(const QString &dir);

private:
    // Whether dir names a folder strictly inside the root.
    bool insideRoot(const QString &dir) const;
    // Makes and returns a new, empty notebook folder, or "".
    QString claimFolder() const;

    QString root_;
    std::function<qint64()> nowMs_;
};
