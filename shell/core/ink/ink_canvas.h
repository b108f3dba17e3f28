#pragma once
// The simple ink surface of the shell: the person writes with the pen over a
// background picture (above all a rendered PDF page). Strokes are kept as a
// small vector model for undo and for the notes file, drawn into raster
// layers at the item's size, and pushed straight to the display client while
// the pen moves so ink reaches the panel before the scene renders again.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QPainter;

// One stroke of the canvas, in item pixels.
struct InkStroke {
    QList<QPointF> points;
    double width = 4.0;
    bool eraser = false;
    QColor colour = Qt::black;  // invalid draws black
    bool highlighter = false;
};

namespace ink {

// Widths a stroke may carry; notes files travel with documents, so widths
// read from them are held to this range before they reach the painter.
inline constexpr double kMinWidth = 0.1;
inline constexpr double kMaxWidth = 500.0;

// How many of the newest strokes undo may take back.
inline constexpr int kUndoDepth = 200;

// The width the stroke actually covers on the layers.
double effectiveWidth(const InkStroke &stroke);

// The stroke map of the notes file and of exportStrokes/importStrokes.
QVariantMap strokeToMap(const InkStroke &stroke);
// Reads a stroke map, absent keys taking their defaults. Points with a
// coordinate that is not a finite number are left out; a stroke left with no
// points is for the caller to drop.
InkStroke strokeFromMap(const QVariantMap &map);

}  // namespace ink

class InkCanvas : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double penWidth READ penWidth WRITE setPenWidth NOTIFY penChanged)
    Q_PROPERTY(bool eraser READ eraser WRITE setEraser NOTIFY penChanged)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor NOTIFY penChanged)
    Q_PROPERTY(bool highlighter READ highlighter WRITE setHighlighter NOTIFY penChanged)
    Q_PROPERTY(bool penOnly READ penOnly WRITE setPenOnly NOTIFY penChanged)
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent NOTIFY backgroundChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    Q_PROPERTY(int strokeCount READ strokeCount NOTIFY dirtyChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY dirtyChanged)
public:
    explicit InkCanvas(QQuickItem *parent = nullptr);

    // Timing lines for every stroke of every canvas (VESK_PERF), set by the
    // start-up before the first point is drawn.
    static void setPerfTiming(bool on);

    double penWidth() const { return penWidth_; }
    void setPenWidth(double width);
    bool eraser() const { return eraser_; }
    void setEraser(bool on);
    QColor penColor() const { return penColor_; }
    void setPenColor(const QColor &colour);
    bool highlighter() const { return highlighter_; }
    void setHighlighter(bool on);
    bool penOnly() const { return penOnly_; }
    void setPenOnly(bool on);
    QString background() const { return background_; }
    void setBackground(const QString &path);
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    bool dirty() const { return dirty_; }
    int strokeCount() const { return strokeCount_; }
    bool canUndo() const { return undoable_ > 0; }

    // The PDF item hands each rendered page here.
    void setBackgroundImage(const QImage &image);

    Q_INVOKABLE void clear();
    Q_INVOKABLE void undo();
    Q_INVOKABLE QVariantList exportStrokes() const;
    Q_INVOKABLE void importStrokes(const QVariantList &strokes);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE bool save(const QString &path);
    Q_INVOKABLE bool saveCropped(const QString &path, int margin = 24);
    Q_INVOKABLE bool saveArea(const QString &path, double x, double y, double w, double h);
    Q_INVOKABLE bool isEmpty() const;

    void paint(QPainter *painter) override;

signals:
    void strokeStarted();
    void strokeFinished(bool erase, double x, double y, double w, double h);
    void penChanged();
    void backgroundChanged();
    void dirtyChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QSize pixelSize() const;
    QRect itemRect() const;
    void sizeLayers();
    void rescaleBackground();
    void redrawAll();
    void addPoint(QPointF p);
    void pushInk(const QRectF &segment);
    bool strokeErases() const { return eraser_ || rightButtonStroke_; }
    QImage renderItem(const QRect &area, QImage::Format format, const QColor &fill);

    QList<InkStroke> strokes_;
    int undoable_ = 0;  // newest strokes undo may still take back
    QImage inkLayer_;
    QImage highlightLayer_;
    QImage backgroundSource_;
    QImage backgroundShown_;
    QString background_;
    QRectF strokeBounds_;
    QPointF lastPoint_;
    bool drawing_ = false;
    bool strokeFromTouch_ = false;
    bool rightButtonStroke_ = false;
    bool dirty_ = false;
    int strokeCount_ = 0;
    double penWidth_ = 3.0;
    QColor penColor_ = Qt::black;
    bool eraser_ = false;
    bool highlighter_ = false;
    bool penOnly_ = false;
    bool transparent_ = false;
};
