#pragma once
// The saved questions of the AI page: per entry <stamp>.json and, when a
// picture was saved, <stamp>.png in one folder; the stamp is the entry's id.
#include <QDateTime>
#include <QString>
#include <QVariantList>

class AiHistory {
public:
    static constexpr int kKept = 30;

    explicit AiHistory(const QString &folder) : folder_(folder) {}

    // Saves one entry stamped with now (same second: same entry) and keeps
    // the newest kKept entries.
    void add(const QString &question, const QString &answer, const QString &imagePath,
             const QDateTime &now = QDateTime::currentDateTime());
    QVariantList entries() const;
    // Ids that are empty or hold "/" would reach outside the folder: ignored.
    void remove(const QString &id);

private:
    QStringList stampFiles() const;

    QString folder_;
};
