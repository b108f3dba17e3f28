#pragma once
// The drawing item in an offscreen window, and notebook folders to open in
// it, for the item's tests.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <memory>

#include "shell/core/ink/testing/mouse_events.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/testing/page_builders.h"

namespace notebook::fixtures {

// A notebook folder with notebook.json naming the pages, each page written
// by savePage; returns the folder.
inline QString writeNotebook(const QString &folder, const QList<NotebookPage> &pages, QJsonObject extra = {})
{
    QDir().mkpath(folder);
    QJsonArray ids;
    for (int i = 0; i < pages.size(); ++i) {
        const QString id = QStringLiteral("p%1").arg(i + 1);
        NotebookPage page = pages[i];
        savePage(page, folder, id);
        ids.append(id);
    }
    QJsonObject object{{"v", 1}, {"name", "Fixture"}, {"w", 1400}, {"h", 2100}, {"pages", ids}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    writeJson(folder + "/notebook.json", object);
    return folder;
}

// A page of the size with a few strokes on one layer.
inline NotebookPage scribbledPage(QSize size, const QString &paper = QStringLiteral("grid"))
{
    NotebookPage page = blankPage(size, paper);
    addOp(page, 0, strokeOp("ink", 6, line({20, 30}, {size.width() - 20.0, size.height() - 40.0}, 0.8f)));
    addOp(page, 0, strokeOp("marker", 12, line({30, size.height() / 2.0}, {size.width() - 30.0, size.height() / 2.0}, 1),
                            QColor(200, 30, 30)));
    return page;
}

struct CanvasScene {
    explicit CanvasScene(QSize size = {200, 300})
    {
        window.resize(size);
        canvas = new DrawingCanvas(window.contentItem());
        canvas->QQuickItem::setSize(QSizeF(size));  // "size" is the brush size here
        window.show();
    }
    QQuickWindow window;
    DrawingCanvas *canvas = nullptr;

    // The canvas as the panel would show it.
    QImage grab() { return window.grabWindow().convertToFormat(QImage::Format_RGB32); }

    // Page points to window points, at the canvas's current view.
    QPointF at(QPointF pagePoint) const { return canvas->viewTransform().map(pagePoint); }
    void draw(const std::vector<QPointF> &pagePoints, vesk::testing::Input input = {})
    {
        std::vector<QPointF> points;
        for (QPointF p : pagePoints)
            points.push_back(at(p));
        vesk::testing::stroke(window, points, input);
    }
};

}  // namespace notebook::fixtures
