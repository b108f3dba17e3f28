#pragma once
// Photo thumbnails and enhanced copies, cached in the given folder; not built yet.
#include <QObject>
#include <QString>

class PhotoEnhancer : public QObject {
    Q_OBJECT
public:
    explicit PhotoEnhancer(const QString &cacheFolder) : cacheFolder_(cacheFolder) {}
    QString cacheFolder() const { return cacheFolder_; }

private:
    QString cacheFolder_;
};
