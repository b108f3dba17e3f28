#pragma once
// The shell's general backend object "sys": installation facts, device status,
// test-boot confirmation, supervisor requests, files, settings, file search,
// tools, books, apps and error reports.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "shell/core/system/system_platform.h"

class System : public QObject {
    Q_OBJECT
    Q_PROPERTY(int battery READ battery NOTIFY statusChanged)
    Q_PROPERTY(bool charging READ charging NOTIFY statusChanged)
    Q_PROPERTY(QString network READ network NOTIFY statusChanged)
    Q_PROPERTY(QString slot READ slot CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString dataDir READ dataDir CONSTANT)
    Q_PROPERTY(bool trial READ trial NOTIFY trialChanged)
    Q_PROPERTY(bool appMode READ appMode CONSTANT)

public:
    // The shell hands in the live platform; tests hand in fixture folders, a
    // clock and a recorder for the event loop's end.
    explicit System(SystemPlatform platform, QObject *parent = nullptr);

    // The installation root and its data directory, fixed for the object's life.
    QString rootDir() const { return platform_.rootDir; }
    QString dataDir() const { return dataDirOf(platform_.rootDir); }

    int battery() const { return battery_; }
    bool charging() const { return charging_; }
    QString network() const { return network_; }
    QString slot() const;
    QString version() const;
    bool trial() const;
    bool appMode() const { return platform_.appMode; }

    // First-frame hook: tells the supervisor the interface is up.
    void markUiUp();
    // Resets the running slot's boot-error counter (nothing in app mode or
    // when the slot is unknown).
    void markBootGood();
    // Reads battery, charging and network again; emits statusChanged on a change.
    void refreshStatus();

    // Files and folders.
    Q_INVOKABLE QString copyInto(const QString &file, const QString &folder);
    Q_INVOKABLE QVariantList apps();
    Q_INVOKABLE QVariantList listDir(const QString &path);
    Q_INVOKABLE QString parentDir(const QString &path);
    Q_INVOKABLE QStringList imageFormats();
    Q_INVOKABLE QString addFont(const QString &path);
    Q_INVOKABLE bool ensureDir(const QString &path);
    Q_INVOKABLE bool exists(const QString &path);
    Q_INVOKABLE QString readText(const QString &path);
    Q_INVOKABLE bool writeText(const QString &path, const QString &text);
    Q_INVOKABLE QVariant setting(const QString &key, const QVariant &fallback);
    Q_INVOKABLE void setSetting(const QString &key, const QVariant &value);
    Q_INVOKABLE bool remove(const QString &path);
    Q_INVOKABLE bool copyFile(const QString &from, const QString &to);
    Q_INVOKABLE QVariantMap errorReport();
    Q_INVOKABLE bool removeTree(const QString &path);
    Q_INVOKABLE int countEntries(const QString &path);
    Q_INVOKABLE QString rename(const QString &path, const QString &newName);
    Q_INVOKABLE QString moveTo(const QString &path, const QString &folder);
    Q_INVOKABLE QString newFilePath(const QString &folder, const QString &prefix, const QString &ext);

    // Supervisor requests and the boot state.
    Q_INVOKABLE void launch(const QString &appId);
    Q_INVOKABLE void restartIntoRemarkable();
    Q_INVOKABLE void reboot();
    Q_INVOKABLE void powerOff();
    Q_INVOKABLE void keep();

    Q_INVOKABLE void openBook(const QString &path);
    Q_INVOKABLE void searchFiles(const QString &query);
    Q_INVOKABLE void runTool(const QString &tool, const QStringList &args, const QString &tag);
    Q_INVOKABLE void restartShell();

signals:
    void toolFinished(QString tag, int code, QVariant result);
    void statusChanged();
    void trialChanged();
    void bookOpened(QString path, QVariantMap book);
    void filesFound(QString query, QVariantList results);

private:
    // --- files and file search: private members (owned by the files/search code) ---
    // The person's files: the folder Documents of the data directory.
    QString documentsDir() const;
    // --- end of files and file search members ---

    QTimer statusTimer_;
    int battery_ = -1;
    bool charging_ = false;
    QString network_;
    SystemPlatform platform_;
};
