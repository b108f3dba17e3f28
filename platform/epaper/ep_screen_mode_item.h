#pragma once
// The plugin's screen-mode item: the region under it is drawn in one named
// screen mode. The shell creates it by its exported constructor and sets the
// "mode" property by name, so the names of Mode are what pages may use.
#include <QQuickItem>

class EPScreenModeItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    // A fixed underlying type: the shell passes numbers through unchecked.
    enum Mode : int { UI = 0, Fast = 1, Clean = 2, Color = 3, Sleep = 9 };
    Q_ENUM(Mode)

    explicit EPScreenModeItem(QQuickItem *parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

signals:
    void modeChanged();

private:
    Mode mode_ = UI;
};
