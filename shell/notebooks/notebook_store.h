#pragma once
// The store of drawing notebooks under one root folder; not built yet.
#include <QObject>
#include <QString>

class NotebookStore : public QObject {
    Q_OBJECT
public:
    explicit NotebookStore(const QString &root) : root_(root) {}
    QString root() const { return root_; }

private:
    QString root_;
};
