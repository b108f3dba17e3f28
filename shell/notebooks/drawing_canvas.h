/*
 * Ties QML to the drawing state: properties read it through getters, writable ones change it
 * through setters, and invokable calls start the larger operations. Several properties share one
 * notify signal, so one emit refreshes a whole group of bindings. The page, its layers and the
 * strokes are held in page pixels, while view and pan are in item pixels; viewTransform and toPage
 * lead from one to the other. The indexes page_ and layer point into lists that can change, and
 * pageIsCurrent and validLayer are the checks for them.
 */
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
// drawing_canvas_pages.cpp (opening, saving and page operations),
// drawing_canvas_tools.cpp (shape tool, snapping, ruler, perspective, fill, pick),
// drawing_canvas_selection.cpp (lasso, selection, clipboard, pictures, text),
// drawing_canvas_touch.cpp (finger pan, pinch, aid drags, taps),
// drawing_canvas_replay.cpp (replay) and drawing_canvas_exports.cpp (exports).
// Everything runs on the GUI thread.
#include <QColor>
#include <QImage>
#include <QList>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTransform>
#include <QVariantList>

#include "shell/notebooks/drawing_aids.h"
#include "shell/notebooks/notebook_page.h"
#include "shell/notebooks/selection.h"
#include "shell/notebooks/undo_step.h"

// Code that writes a field behind a property must also emit that property's notify signal, or QML
// bindings keep the old value. For example, canUndo, canRedo and dirty are all read again on
// historyChanged, so a change to either undo list or to the dirty flag needs that signal.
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
    Q_PROPERTY(bool shapes READ shapes WRITE setShapes NOTIFY aidsChanged)
    Q_PROPERTY(QString shapeKind READ shapeKind WRITE setShapeKind NOTIFY toolChanged)
    Q_PROPERTY(bool shapeFill READ shapeFill WRITE setShapeFill NOTIFY toolChanged)
    Q_PROPERTY(bool ruler READ ruler WRITE setRuler NOTIFY aidsChanged)
    Q_PROPERTY(int perspective READ perspective WRITE setPerspective NOTIFY aidsChanged)
    Q_PROPERTY(bool perspectiveSnap READ perspectiveSnap WRITE setPerspectiveSnap NOTIFY aidsChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
    Q_PROPERTY(bool hasClip READ hasClip NOTIFY selectionChanged)
    Q_PROPERTY(bool replaying READ replaying NOTIFY replayChanged)
    Q_PROPERTY(double replayProgress READ replayProgress NOTIFY replayChanged)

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
    // Read from the page in memory and not from a setting of the canvas, which is why it is
    // announced by pageChanged: another page may bring another paper.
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
    bool shapes() const { return shapes_; }
    void setShapes(bool on);
    QString shapeKind() const { return shapeKind_; }
    void setShapeKind(const QString &kind);
    bool shapeFill() const { return shapeFill_; }
    void setShapeFill(bool on);
    bool ruler() const { return ruler_; }
    void setRuler(bool on);
    int perspective() const { return perspective_; }
    void setPerspective(int mode);
    bool perspectiveSnap() const { return perspectiveSnap_; }
    void setPerspectiveSnap(bool on);
    // Tells whether a selection exists. While the lasso is still being drawn, lassoing is the flag
    // to look at.
    bool selecting() const { return selection.active; }
    bool hasClip() const;
    bool replaying() const { return replaying_; }
    double replayProgress() const;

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

    // The PNG and SVG exports, and the page image export for the open page, call this before they
    // render.
    Q_INVOKABLE void commitSelection();
    Q_INVOKABLE void cancelSelection();
    Q_INVOKABLE void deleteSelection();
    Q_INVOKABLE void duplicateSelection();
    Q_INVOKABLE void flipSelection();
    Q_INVOKABLE void recolourSelection(const QColor &c);
    Q_INVOKABLE void copySelection();
    Q_INVOKABLE bool paste();
    Q_INVOKABLE bool importImage(const QString &path);
    Q_INVOKABLE bool placeText(const QString &text, const QColor &colour, double px, const QString &family);

    // Commits the selection, picks a free name in dest, creating the folder if needed, and renders
    // the open page. Returns the path written; an empty string means that no name was found or
    // that rendering or writing failed, and after such a failure the file is removed.
    Q_INVOKABLE QString exportPng(const QString &dest);
    // n counts from 0, and false is returned outside the page list. The open page is rendered from
    // memory, others are loaded from the notebook. maxW only shrinks: with 1200, a page of 1600 by
    // 2400 becomes 1200 by 1800, while a narrower one keeps its size, and 0 or less means no
    // limit. Unlike the other exports, it writes to exactly the name given.
    Q_INVOKABLE bool exportPageImage(int n, const QString &file, int maxW);
    // The same with a width limit of 1200 pixels.
    Q_INVOKABLE bool exportPageImage(int n, const QString &file);
    // Calls save first, then draws the open page from memory and loads the others one at a time.
    // The PDF page size comes from the open page at 200 dots per inch, so 1600 pixels make 1600 *
    // 25.4 / 200 = 203.2 mm. It applies to the whole document, and each picture is stretched to
    // fill it. Returns an empty string when no page is open or writing fails.
    Q_INVOKABLE QString exportPdf(const QString &dest);
    // Writes the open page after committing the selection. The file counts as written only if all
    // bytes were accepted and flushed; otherwise it is removed and the result is an empty string.
    Q_INVOKABLE QString exportSvg(const QString &dest);

    Q_INVOKABLE void startReplay();
    Q_INVOKABLE void stopReplay();

    void paint(QPainter *painter) override;

    // The page in memory and the view's mapping, for tests and the other
    // jobs of the item.
    const notebook::NotebookPage &currentPage() const { return current; }
    QTransform viewTransform() const;
    double baseScale() const;
    const notebook::Selection &pendingSelection() const { return selection; }
    QPointF rulerPosition() const { return rulerCentre; }
    double rulerDirection() const { return rulerAngle; }
    // 0 gives the first point and any other index the second; there is no range check.
    QPointF vanishingPoint(int i) const { return i == 0 ? vanishing1 : vanishing2; }

signals:
    void toolChanged();
    void aidsChanged();
    void viewChanged();
    void loaded();
    void pageChanged();
    void layersChanged();
    void historyChanged();
    void selectionChanged();
    void replayChanged();
    void shapeSnapped(const QString &kind);
    void colourPicked(const QColor &colour);
    void message(const QString &text);
    // zoomTo and setPaper emit this last, once the new view is composed and its repaint requested.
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
    // Page rectangle in, item pixels out, widened a little and cut to the item.
    QRect toItemRect(const QRectF &pageRect) const;
    QRect itemBounds() const;
    void clampPan();
    // Takes item pixels, whereas recompose takes page coordinates. Both only refresh what is shown
    // and leave the page untouched. This one does not request a repaint, so a caller has to follow
    // it with update.
    void composeView(const QRect &itemRect);
    void redrawAll();
    void recompose(const QRectF &pageRect);
    void drawOverlay(QPainter &painter) const;
    void drawSymmetryGuides(QPainter &painter, const QTransform &t, const QRectF &r) const;
    void drawPerspectiveGuides(QPainter &painter, const QTransform &t, const QRectF &r) const;
    void drawRuler(QPainter &painter, const QTransform &t) const;
    void drawSelectionOutline(QPainter &painter, const QTransform &t) const;
    // The selection's turning grip, 60 item pixels beyond its first edge.
    static QPointF rotationGrip(const QPolygonF &viewOutline, QPointF viewCentre);
    // Judged by size alone: less than one pixel either way counts as no page, and then the view
    // stays grey, the overlay is skipped and exportPdf returns nothing.
    bool hasPage() const { return current.size.width() >= 1 && current.size.height() >= 1; }
    // With no layers this is false for every index, including the default 0.
    bool validLayer(int i) const { return i >= 0 && i < current.layers.size(); }

    // Strokes (drawing_canvas_input.cpp).
    void beginStroke(QPointF p, bool eraser);
    void addStrokePoint(QPointF p);
    void endStroke();
    float strokePressure() const;
    void paintStrokeFrom(int i);
    void pushInkRect(const QRect &itemRect);
    int eraseStrokesAlong(const QList<notebook::InkPoint> &points, double radius);

    // Shapes and aids (drawing_canvas_tools.cpp).
    void pressShape(QPointF p);
    void updateShapeDrag(QPointF p);
    bool finishShape();
    // fromTimer is true when holdTimer ran out, which takes 650 ms from its last start.
    void snapStroke(bool fromTimer);
    void repaintStrokeFromStart();
    void removeStrokePreview();
    void captureRuler(QPointF p);
    void lockPerspective(QPointF p);
    QPointF projectToRuler(QPointF p) const;
    void fillAt(QPointF p);
    void pickColour(QPointF p);
    void appendOpWithUndo(notebook::PageOp op, const QRect &rect);

    // Selection (drawing_canvas_selection.cpp).
    void startLasso(QPointF p);
    void addLassoPoint(QPointF p);
    void lassoToSelection();
    void beginFloating(const QImage &image, const QTransform &transform);
    // In page coordinates. The scale and rotate handles are drawn only when it has four corners.
    QPolygonF selectionPolygon() const { return selection.outline(); }
    QPointF selectionCentre() const { return selection.centre(); }
    QRect selectionViewRect() const;
    void repaintSelection(const QRect &oldViewRect);
    void resetSelection();
    void finishSelectionChange();
    void pressSelection(QPointF p);
    void moveSelection(QPointF p);

    // Fingers (drawing_canvas_touch.cpp).
    void fingerPress(QPointF itemPoint, QPointF p);
    void fingerMove(QPointF itemPoint, QPointF q);
    bool fingerRelease();
    void endFingerSequence();

    // Replay (drawing_canvas_replay.cpp).
    void replayTick();
    void replayEndCheck();

    // Exports (drawing_canvas_exports.cpp).
    QString exportName(bool pageSuffix) const;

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
    // Called when autosaveTimer runs out, not directly by the pen or page code that starts the
    // wait.
    void autosave();
    bool switchPage(int i);
    void newBlankPage(const QString &id);
    bool writeNotebookJson();
    void writeThumbs();
    // Needed because page_ starts at 0 while pageIds is still empty, so the index alone does not
    // prove that there is a page.
    bool pageIsCurrent() const { return page_ >= 0 && page_ < pageIds.size(); }
    // An empty string stands for no current page, which spares callers an out-of-range access.
    QString currentId() const { return pageIsCurrent() ? pageIds.at(page_) : QString(); }

    QString tool_ = QStringLiteral("draw");
    QString brush_ = QStringLiteral("ink");
    QColor color_ = Qt::black;
    double size_ = 4.0;
    double inkOpacity_ = 1.0;
    // 0 shows no guides, 1 a vertical line, 2 a level one, 3 both, and 4 to 64 that many rays from
    // the page centre. Other values are kept as given but draw no guides.
    int symmetry_ = 0;
    QString notebook_;
    QString title_;
    QStringList pageIds;
    // Counts from 0. Names shown to people add one, so index 2 of a longer notebook is exported as
    // "page 3".
    int page_ = 0;
    // Index into current.layers, where 0 is the lowest, since composeView paints them in list
    // order. The running stroke and the selection are shown at this layer's height.
    int layer = 0;
    // Its size feeds baseScale, so putting a page of another size here calls for clampPan and a
    // full redraw.
    notebook::NotebookPage current;
    bool dirty = false;
    QTimer autosaveTimer;
    QList<notebook::UndoStep> undoSteps;
    QList<notebook::UndoStep> redoSteps;
    // A factor on top of baseScale, not an absolute scale: 1 shows the whole page, and zoomTo
    // keeps it between 1 and 6.
    double zoom_ = 1.0;
    // Where the page's top left corner lies, in item pixels. After clampPan it is zero or negative
    // along a side where the page is larger than the item, and half the spare space along the
    // other.
    QPointF pan;
    // Opaque and as large as the item in whole pixels. It can be rebuilt from the page at any
    // time, so it holds nothing that needs saving.
    QImage view;
    // composeView shows strokeBuffer only while this is set. Once it is cleared, the stroke must
    // be in the layer's own image to stay visible.
    bool penDown = false;
    // Its brush decides whether the stroke is shown from strokeBuffer and in which composition
    // mode; its opacity is multiplied with the layer's.
    notebook::PageOp stroke;
    QImage layerBefore;
    // In page pixels with the same origin as the layer images, because composeView reads both
    // through the same rectangle. A null image is skipped.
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

    bool shapes_ = false;
    QString shapeKind_ = QStringLiteral("rect");
    bool shapeFill_ = false;
    bool shapeDragging = false;
    QPointF shapeStart;
    QPointF shapeEnd;
    bool snapped = false;
    QTimer holdTimer;
    QPointF holdAnchor;
    bool ruler_ = false;
    // In page coordinates, so the ruler stays on its place on the page when the view is zoomed or
    // moved.
    QPointF rulerCentre;
    // In radians. 0 lies along the page's width, and larger angles turn clockwise on screen
    // because y grows downwards.
    double rulerAngle = 0;
    // 0 is off, 1 uses vanishing1 with a level horizon, and 2 or more draws the horizon through
    // both points.
    int perspective_ = 0;
    bool perspectiveSnap_ = true;
    QPointF vanishing1;
    QPointF vanishing2;
    int rulerLock = 0;  // 0 free, 1 ruler edge, 2 perspective direction
    notebook::LineLock rulerLockLine;  // the line a locked stroke follows

    // In page coordinates; drawOverlay maps them for display and needs at least two to draw a
    // line.
    QPolygonF lassoPoints;
    bool lassoing = false;
    // Its transform works in page coordinates. composeView shows its image at the current layer
    // only while active is set, so changes to it need a recompose as well as a repaint.
    notebook::Selection selection;
    int selectionDrag = 0;  // 1 move, 2 scale, 3 rotate
    QPointF dragStart;
    QTransform dragStartTransform;

    int touchMode = 0;  // 1 pan, 2 move ruler, 3 turn ruler, 4/5 move a vanishing point, 6 move selection, 7 pinch
    int touchFingers = 0;
    bool pinched = false;
    bool touchMoved = false;
    double pinchStartDistance = 0;
    double pinchDistance = 0;
    double pinchStartZoom = 1;
    QPointF pinchStartCentre;
    QPointF pinchCentre;
    QPointF touchStart;
    QElapsedTimer touchClock;
    QPointF touchLast;

    // While set, composeView takes layer pictures from replayLayers, and current keeps its own
    // images unchanged by that.
    bool replaying_ = false;
    QList<QPair<qint32, qint32>> replayOrder;
    qint32 replayPos = 0;
    // Matched to current.layers by index. It may be shorter; the layers beyond its end then show
    // no picture.
    QList<QImage> replayLayers;
    QTimer replayTimer;
};
