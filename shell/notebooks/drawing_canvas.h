#pragma once
// The item people draw on: one open notebook with exactly one page of it in
// memory, shown over its paper at a zoom and pan, drawn on with the pen
// (pressure, fast ink, eraser, whole-stroke erasing, scratch-out), with
// layers, an undo history and the notebook's page list, saved on request,
// before every page change, by autosave and when the item goes away.
//
// The class is one item; its jobs live in files of their own:
// drawing_canvas.cpp (properties, view, composition, painting),
// drawing_canvas_input.cpp (pen events and strokes),
// drawing_canvas_layers.cpp (layers and undo),
// drawing_canvas_pages.cpp (opening, saving and page operations).
// Everything runs on the GUI thread.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTransform>
#include <QVariantList>

#include "shell/notebooks/notebook_page.h"
#include "shell/notebooks/undo_step.h"

class DrawingCanvas : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(QString brush READ brush WRITE setBrush NOTIFY toolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY toolChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY toolChanged)
    Q_PROPERTY(double inkOpacity READ inkOpacity WRITE setInkOpacity NOTIFY toolChanged)
    Q_PROPERTY(int symmetry READ symmetry WRITE setSymmetry NOTIFY aidsChanged)
    Q_PROPERTY(QString paper READ paper WRITE setPaper NOTIFY pageChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY viewChanged)
    Q_PROPERTY(QString notebook READ notebook NOTIFY loaded)
    Q_PROPERTY(QString title READ title NOTIFY loaded)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageChanged)
    Q_PROPERTY(QVariantList layers READ layers NOTIFY layersChanged)
    // Item.layer is final on every Qt Quick item, so the current layer's
    // index cannot be published as "layer".
    Q_PROPERTY(int currentLayer READ currentLayer WRITE setCurrentLayer NOTIFY layersChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    Q_PROPERTY(bool dirty READ isDirty NOTIFY historyChanged)
    Q_PROPERTY(bool eraseStrokes READ eraseStrokes WRITE setEraseStrokes NOTIFY penChanged)
    Q_PROPERTY(bool scratchErase READ scratchErase WRITE setScratchErase NOTIFY penChanged)
    Q_PROPERTY(bool touchGestures READ touchGestures WRITE setTouchGestures NOTIFY penChanged)
    Q_PROPERTY(int steady READ steady WRITE setSteady NOTIFY penChanged)
    Q_PROPERTY(int pressureCurve READ pressureCurve WRITE setPressureCurve NOTIFY penChanged)
    Q_PROPERTY(bool tiltShade READ tiltShade WRITE setTiltShade NOTIFY penChanged)

public:
    explicit DrawingCanvas(QQuickItem *parent = nullptr);
    ~DrawingCanvas() override;

    QString tool() const { return tool_; }
    void setTool(const QString &value);
    QString brush() const { return brush_; }
    void setBrush(const QString &value);
    QColor color() const { return color_; }
    void setColor(const QColor &value);
    double size() const { return size_; }
    void setSize(double value);
    double inkOpacity() const { return inkOpacity_; }
    void setInkOpacity(double value);
    int symmetry() const { return symmetry_; }
    void setSymmetry(int value);
    QString paper() const { return current.paper; }
    void setPaper(const QString &value);
    double zoom() const { return zoom_; }
    QString notebook() const { return notebook_; }
    QString title() const { return title_; }
    int page() const { return page_; }
    int pageCount() const { return int(pageIds.size()); }
    QVariantList layers() const;
    int currentLayer() const { return layer; }
    void setCurrentLayer(int i);
    bool canUndo() const { return !undoSteps.isEmpty(); }
    bool canRedo() const { return !redoSteps.isEmpty(); }
    bool isDirty() const { return dirty; }
    bool eraseStrokes() const { return eraseStrokes_; }
    void setEraseStrokes(bool on);
    bool scratchErase() const { return scratchErase_; }
    void setScratchErase(bool on);
    bool touchGestures() const { return touchGestures_; }
    void setTouchGestures(bool on);
    int steady() const { return steady_; }
    void setSteady(int value);
    int pressureCurve() const { return pressureCurve_; }
    void setPressureCurve(int value);
    bool tiltShade() const { return tiltShade_; }
    void setTiltShade(bool on);

    Q_INVOKABLE bool open(const QString &folder);
    Q_INVOKABLE bool save();
    Q_INVOKABLE void goPage(int n);
    Q_INVOKABLE void addPage();
    Q_INVOKABLE void deletePage();
    Q_INVOKABLE QString pageThumb(int n) const;
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void addLayer();
    Q_INVOKABLE void deleteLayer(int i);
    Q_INVOKABLE void moveLayer(int i, int by);
    Q_INVOKABLE void setLayerVisible(int i, bool on);
    Q_INVOKABLE void setLayerOpacity(int i, double o);
    Q_INVOKABLE void mergeDown(int i);
    Q_INVOKABLE void clearLayer(int i);
    Q_INVOKABLE void zoomTo(double z);
    Q_INVOKABLE void fit();
    Q_INVOKABLE void duplicatePage();
    Q_INVOKABLE bool fitPagesToScreen(bool quiet);
    Q_INVOKABLE bool fitPagesToScreen();
    Q_INVOKABLE void movePage(int from, int to);
    Q_INVOKABLE QString pageId(int n) const;
    Q_INVOKABLE QVariantList pageStrokes(int n);

    void paint(QPainter *painter) override;

    // The page in memory and the view's mapping, for tests and the other
    // jobs of the item.
    const notebook::NotebookPage &currentPage() const { return current; }
    QTransform viewTransform() const;
    double baseScale() const;

signals:
    void toolChanged();
    void aidsChanged();
    void viewChanged();
    void loaded();
    void pageChanged();
    void layersChanged();
    void historyChanged();
    void message(const QString &text);
    void needsCleanRefresh();
    void penChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Why a save did not happen: the page operations switch away only when
    // nothing was lost by it.
    enum class SaveResult { Saved, Refused, WriteFailed };

    // View (drawing_canvas.cpp).
    QPointF toPage(QPointF itemPoint) const;
    QRect toItemRect(const QRectF &pageRect) const;
    QRect itemBounds() const;
    void clampPan();
    void composeView(const QRect &itemRect);
    void redrawAll();
    void recompose(const QRectF &pageRect);
    void drawOverlay(QPainter &painter) const;
    bool hasPage() const { return current.size.width() >= 1 && current.size.height() >= 1; }
    bool validLayer(int i) const { return i >= 0 && i < current.layers.size(); }

    // Strokes (drawing_canvas_input.cpp).
    void beginStroke(QPointF p, bool eraser);
    void addStrokePoint(QPointF p);
    void endStroke();
    float strokePressure() const;
    void paintStrokeFrom(int i);
    void pushInkRect(const QRect &itemRect);
    int eraseStrokesAlong(const QList<notebook::InkPoint> &points, double radius);
    bool toolIsLeftForLater() const;

    // Layers and undo (drawing_canvas_layers.cpp).
    void pushUndoStep(notebook::UndoStep step);
    void undoOne();
    void redoOne();
    void clearHistories();
    void markLayersChanged(bool cleanRefresh);

    // Pages (drawing_canvas_pages.cpp).
    SaveResult trySave();
    void markDirty();
    void markDirtyQuietly();
    void autosave();
    bool switchPage(int i);
    void newBlankPage(const QString &id);
    bool writeNotebookJson();
    void writeThumbs();
    bool pageIsCurrent() const { return page_ >= 0 && page_ < pageIds.size(); }
    QString currentId() const { return pageIsCurrent() ? pageIds.at(page_) : QString(); }

    QString tool_ = QStringLiteral("draw");
    QString brush_ = QStringLiteral("ink");
    QColor color_ = Qt::black;
    double size_ = 4.0;
    double inkOpacity_ = 1.0;
    int symmetry_ = 0;
    QString notebook_;
    QString title_;
    QStringList pageIds;
    int page_ = 0;
    int layer = 0;
    notebook::NotebookPage current;
    bool dirty = false;
    QTimer autosaveTimer;
    QList<notebook::UndoStep> undoSteps;
    QList<notebook::UndoStep> redoSteps;
    double zoom_ = 1.0;
    QPointF pan;
    QImage view;
    bool penDown = false;
    notebook::PageOp stroke;
    QImage layerBefore;
    QImage strokeBuffer;
    QRect strokeRect;
    bool eraseStrokes_ = false;
    bool scratchErase_ = false;
    bool tiltShade_ = true;
    bool touchGestures_ = false;
    bool autosaving = false;
    bool thumbsStale = false;
    int steady_ = 0;
    int pressureCurve_ = 1;
    bool strokeErasing = false;
    QPointF steadyPoint;
    int nextUndoGroup = 1;
    bool touching = false;
};
