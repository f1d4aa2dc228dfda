#include "quick/marquee_item.h"

#include "board/glyph_painter.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

namespace glimm {

MarqueeItem::MarqueeItem(QQuickItem* parent)
    : QQuickItem(parent)
    , core_(*this, *this)
{
    setFlag(ItemHasContents);
    // As the widget's size hint: room for a few glyphs at ten pixels a cell.
    setImplicitSize(2 * FontCols * 10, FontRows * 10);
}

MarqueeItem::~MarqueeItem() = default;

QString MarqueeItem::text() const
{
    return core_.text();
}

void MarqueeItem::setText(const QString& text)
{
    if (text != core_.text() || core_.lines() == nullptr) {
        core_.setText(text);
    }
}

void MarqueeItem::setRunning(bool running)
{
    if (running == running_) {
        return;
    }
    running_ = running;
    followShown();
    emit runningChanged();
}

int MarqueeItem::interval() const
{
    return core_.interval();
}

void MarqueeItem::setInterval(int milliseconds)
{
    if (core_.setInterval(milliseconds)) {
        emit intervalChanged();
    }
}

int MarqueeItem::step() const
{
    return core_.step();
}

void MarqueeItem::setStep(int columns)
{
    if (core_.setStep(columns)) {
        emit stepChanged();
    }
}

QColor MarqueeItem::cellColor() const
{
    return QColor::fromRgb(core_.cellColor());
}

void MarqueeItem::setCellColor(const QColor& color)
{
    if (core_.setCellColor(color)) {
        emit cellColorChanged();
    }
}

QColor MarqueeItem::groundColor() const
{
    return QColor::fromRgba(core_.groundColor());
}

void MarqueeItem::setGroundColor(const QColor& color)
{
    if (core_.setGroundColor(color)) {
        emit groundColorChanged();
    }
}

bool MarqueeItem::loop() const
{
    return core_.loop();
}

void MarqueeItem::setLoop(bool loop)
{
    if (core_.setLoop(loop)) {
        emit loopChanged();
    }
}

MarqueeItem::Direction MarqueeItem::direction() const
{
    return static_cast<Direction>(core_.direction());
}

void MarqueeItem::setDirection(Direction direction)
{
    if (core_.setDirection(static_cast<BoardCore::Direction>(direction))) {
        emit directionChanged();
    }
}

MarqueeItem::CellShape MarqueeItem::cellShape() const
{
    return static_cast<CellShape>(core_.cellShape());
}

void MarqueeItem::setCellShape(CellShape shape)
{
    if (core_.setCellShape(static_cast<BoardCore::CellShape>(shape))) {
        emit cellShapeChanged();
    }
}

int MarqueeItem::gap() const
{
    return core_.gap();
}

void MarqueeItem::setGap(int columns)
{
    if (core_.setGap(columns)) {
        emit gapChanged();
    }
}

bool MarqueeItem::fromEdge() const
{
    return core_.enterFromEdge();
}

void MarqueeItem::setFromEdge(bool fromEdge)
{
    if (core_.setEnterFromEdge(fromEdge)) {
        emit fromEdgeChanged();
    }
}

bool MarqueeItem::sharedRun() const
{
    return core_.sharedRun();
}

void MarqueeItem::setSharedRun(bool shared)
{
    if (core_.setSharedRun(shared)) {
        emit sharedRunChanged();
    }
}

void MarqueeItem::setFont(const QFont& font)
{
    if (font == font_ && font.resolveMask() == font_.resolveMask()) {
        return;
    }
    font_ = font;
    core_.setFont(font);
    emit fontChanged();
}

void MarqueeItem::nextStep()
{
    try {
        const QStringList copiesShown = core_.advance();
        redraw();
        // Last, so that a handler that answers with a new text finds the step done.
        for (const QString& text : copiesShown) {
            emit copyShown(text);
        }
    } catch (...) {
        BoardCore::reportFailure(std::current_exception());
        // The run has moved on, whatever failed after that: the frame shows where it
        // stands.
        redraw();
    }
}

void MarqueeItem::restart()
{
    try {
        core_.restart();
    } catch (...) {
        BoardCore::reportFailure(std::current_exception());
    }
}

bool MarqueeItem::drawsWithSoftware() const
{
    const QSGRendererInterface* renderer =
        window() != nullptr ? window()->rendererInterface() : nullptr;
    const QSGRendererInterface::GraphicsApi api =
        renderer != nullptr ? renderer->graphicsApi() : QQuickWindow::graphicsApi();
    return api == QSGRendererInterface::Software;
}

void MarqueeItem::updatePolish()
{
    const QSize size = boardDeviceSize();
    const qreal ratio = devicePixelRatio();
    if (!frameDirty_ && size == drawn_.size && ratio == drawn_.ratio) {
        return;
    }
    const int pitch = size.height() / FontRows;
    const bool lamps =
        core_.cellShape() == BoardCore::CellShape::Dot && pitch >= LitCells::MinDotPitch;
    // How the board reaches the scene graph, whichever costs least where it is drawn:
    // - lamps, as the whole frame, a texture;
    // - square cells, as a texture of one pixel a cell, scaled up by the pitch with no
    //   filtering: the same pixels as a whole frame, from a texture a pitch squared smaller,
    //   and every pixel drawn once, which a GPU (or llvmpipe, which fills slowly) likes best;
    // - large square cells drawn in software, as rectangles of one colour, a run of alike
    //   cells in a row each, over the ground: solid fills, where a scaled texture costs
    //   the software renderer most (at 4K, a third of the CPU), and few of them.
    const bool runs = !lamps && pitch >= SmallestRunPitch && drawsWithSoftware();
    // No failure may leave the scene graph's polish: it would end the program.
    try {
        drawn_.runs.clear();
        if (lamps) {
            core_.renderFrame(picture_, size, ratio);
            drawn_.cells = {};
        } else {
            drawn_.cells = core_.renderCells(picture_, size);
            if (runs) {
                drawn_.runs =
                    runsOf(picture_, drawn_.cells, size, qPremultiply(core_.groundColor()));
            }
        }
    } catch (...) {
        BoardCore::reportFailure(std::current_exception());
    }
    drawn_.whole = lamps;
    drawn_.asRuns = runs;
    drawn_.size = size;
    drawn_.ratio = ratio;
    drawn_.ground = QColor::fromRgba(core_.groundColor());
    frameDirty_ = false;
    textureDirty_ = true;
}

qreal MarqueeItem::firstShownColumn(const BoardCore::Cells& layout, qreal width)
{
    // The frame shows `width` / pitch columns, its cut column cut as the frame cuts it:
    // the last one, or the first on a board moving right.
    return layout.fromTheRight ? layout.columns - width / layout.pitch : 0;
}

std::vector<MarqueeItem::CellRun> MarqueeItem::runsOf(const QImage& cells,
                                                      const BoardCore::Cells& layout, QSize size,
                                                      QRgb groundPixel)
{
    std::vector<CellRun> runs;
    if (layout.pitch == 0 || cells.isNull()) {
        return runs;
    }
    const qreal pitch = layout.pitch;
    const qreal width = size.width();
    const qreal first = firstShownColumn(layout, width);
    for (int row = 0; row < cells.height(); ++row) {
        const auto* pixels = reinterpret_cast<const QRgb*>(cells.constScanLine(row));
        for (int column = 0; column < cells.width();) {
            const QRgb colour = pixels[column];
            int end = column + 1;
            while (end < cells.width() && pixels[end] == colour) {
                ++end;
            }
            if (colour != groundPixel) {
                const qreal left = std::max(0.0, (column - first) * pitch);
                const qreal right = std::min(width, (end - first) * pitch);
                if (right > left) {
                    runs.push_back({QRectF(left, row * pitch, right - left, pitch),
                                    QColor::fromRgba(qUnpremultiply(colour))});
                }
            }
            column = end;
        }
    }
    return runs;
}

QSGNode* MarqueeItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // On the render thread, while the GUI thread waits: what was drawn there crosses as a
    // texture or as rectangles. The ground is the first child; then either the texture, or a
    // rectangle for each run of cells that are not the ground.
    QSGNode* root = old;
    if (root == nullptr) {
        root = new QSGNode;
        root->appendChildNode(window()->createRectangleNode());
        nodesHoldRuns_ = false;
        textureDirty_ = true;
    }
    auto* ground = static_cast<QSGRectangleNode*>(root->firstChild());
    const qreal ratio = drawn_.ratio;
    const qreal width = drawn_.size.width();
    const qreal height = drawn_.size.height();
    const int pitch = drawn_.cells.pitch;
    const bool texture = !drawn_.asRuns && !picture_.isNull();
    // Children of the other kind go, and the texture's once there is no picture.
    const bool keepChildren = drawn_.asRuns ? nodesHoldRuns_ : !nodesHoldRuns_ && texture;
    if (!keepChildren) {
        while (root->childCount() > 1) {
            QSGNode* child = root->lastChild();
            root->removeChildNode(child);
            delete child;
        }
        textureDirty_ = true;
    }
    nodesHoldRuns_ = drawn_.asRuns;
    // Under a texture, only what it does not cover: the rows below the cells.
    const qreal covered = texture ? (drawn_.whole ? height : FontRows * pitch) : 0;
    ground->setColor(drawn_.ground);
    ground->setRect(QRectF(0, covered / ratio, width / ratio, (height - covered) / ratio));

    if (texture) {
        auto* image =
            root->childCount() > 1 ? static_cast<QSGImageNode*>(root->lastChild()) : nullptr;
        if (image == nullptr) {
            image = window()->createImageNode();
            image->setOwnsTexture(true);
            // Cells are whole squares of device pixels: never blur their edges.
            image->setFiltering(QSGTexture::Nearest);
            root->appendChildNode(image);
            textureDirty_ = true;
        }
        if (textureDirty_) {
            image->setTexture(window()->createTextureFromImage(picture_));
        }
        image->setRect(QRectF(0, 0, width / ratio, covered / ratio));
        if (drawn_.whole) {
            image->setSourceRect(QRectF(QPointF(0, 0), picture_.size()));
        } else {
            image->setSourceRect(
                QRectF(firstShownColumn(drawn_.cells, width), 0, width / pitch, FontRows));
        }
    } else if (drawn_.asRuns) {
        // Nodes are kept from step to step, as many as there are runs.
        QSGNode* node = root->firstChild()->nextSibling();
        for (const CellRun& run : drawn_.runs) {
            if (node == nullptr) {
                node = window()->createRectangleNode();
                root->appendChildNode(node);
            }
            auto* rectangle = static_cast<QSGRectangleNode*>(node);
            rectangle->setRect(QRectF(run.rect.topLeft() / ratio, run.rect.size() / ratio));
            rectangle->setColor(run.colour);
            node = node->nextSibling();
        }
        while (node != nullptr) {
            QSGNode* spare = node;
            node = node->nextSibling();
            root->removeChildNode(spare);
            delete spare;
        }
    }
    textureDirty_ = false;
    return root;
}

void MarqueeItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        core_.resized(boardDeviceSize());
        redraw();
    }
}

void MarqueeItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        if (value.window != nullptr) {
            connect(value.window, &QWindow::visibleChanged, this, &MarqueeItem::followShown,
                    Qt::UniqueConnection);
            connect(value.window, &QWindow::windowStateChanged, this,
                    &MarqueeItem::followShown, Qt::UniqueConnection);
        }
        followShown();
        redraw();
        break;
    case ItemVisibleHasChanged:
    case ItemDevicePixelRatioHasChanged:
        followShown();
        redraw();
        break;
    default:
        break;
    }
}

void MarqueeItem::componentComplete()
{
    QQuickItem::componentComplete();
    describeForScreenReaders();
}

void MarqueeItem::describeForScreenReaders()
{
    // Through Qt Quick's attached Accessible properties, as a QML author would set them;
    // what the author set stands. Before the scene is complete, its imports are unknown.
    QQmlContext* context = qmlContext(this);
    if (context == nullptr || !isComponentComplete()) {
        return;
    }
    QQmlProperty role(this, QStringLiteral("Accessible.role"), context);
    if (role.isValid() && role.read().toInt() == QAccessible::NoRole) {
        role.write(static_cast<int>(QAccessible::Animation));
    }
    QQmlProperty name(this, QStringLiteral("Accessible.name"), context);
    const QString spoken = core_.spokenText();
    if (name.isValid() && name.read().toString() == spokenName_ && spoken != spokenName_) {
        spokenName_ = spoken;
        name.write(spoken);
    }
}

void MarqueeItem::releaseResources()
{
    // The node owns its texture; a new scene graph gets a new one.
    textureDirty_ = true;
}

QSize MarqueeItem::boardDeviceSize() const
{
    const qreal ratio = devicePixelRatio();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

void MarqueeItem::boardTimerDue()
{
    nextStep();
}

void MarqueeItem::boardChanged()
{
    redraw();
}

void MarqueeItem::boardTextChanged()
{
    describeForScreenReaders();
    emit textChanged();
}

void MarqueeItem::boardRunningChanged(bool running)
{
    if (followingShown_) {
        return;
    }
    // A step that refilled the run started the board, as a step of the widget does.
    if (running != running_) {
        running_ = running;
        emit runningChanged();
    }
    followShown();
}

qreal MarqueeItem::devicePixelRatio() const
{
    return window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
}

bool MarqueeItem::shown() const
{
    const QQuickWindow* scene = window();
    return isVisible() && scene != nullptr && scene->isVisible() &&
           scene->windowState() != Qt::WindowMinimized;
}

void MarqueeItem::followShown()
{
    followingShown_ = true;
    core_.setRunning(running_ && shown());
    followingShown_ = false;
}

void MarqueeItem::redraw()
{
    frameDirty_ = true;
    polish();
    update();
}

} // namespace glimm
