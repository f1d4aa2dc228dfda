#include "designer_preview.h"

#include <glimm/glimmage.h>

#include <QEvent>
#include <QObject>

namespace glimm::designer {
namespace {

// Puts the first copy back whenever the board is stopped and what it shows could have
// changed. Owned by the marquee, so it goes with it.
class PreviewKeeper : public QObject {
public:
    explicit PreviewKeeper(TGlimmage& marquee)
        : QObject(&marquee)
        , marquee_(marquee)
    {
        marquee.installEventFilter(this);
    }

    void restart()
    {
        // A running board (Enabled set in the form) shows its animation as at run time.
        if (!marquee_.Enabled()) {
            marquee_.Restart();
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A copy is made at the board's height, and one that comes in from the edge starts
        // at its width; a board too low for glyphs gets its copy once it has grown.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            restart();
        }
        return false;
    }

private:
    TGlimmage& marquee_;
};

} // namespace

void showAsPreview(TGlimmage& marquee)
{
    auto* keeper = new PreviewKeeper(marquee);
    // Colours and the cell shape are drawn at once by the marquee itself; these change
    // which glyphs stand, or where.
    const auto restart = [keeper] { keeper->restart(); };
    QObject::connect(&marquee, &TGlimmage::TextChanged, keeper, restart);
    QObject::connect(&marquee, &TGlimmage::DirectionChanged, keeper, restart);
    QObject::connect(&marquee, &TGlimmage::GapChanged, keeper, restart);
    QObject::connect(&marquee, &TGlimmage::EnterFromEdgeChanged, keeper, restart);
    QObject::connect(&marquee, &TGlimmage::EnabledChanged, keeper, restart);
    keeper->restart();
}

} // namespace glimm::designer
