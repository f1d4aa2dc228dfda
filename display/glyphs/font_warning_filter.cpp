#include "glyphs/font_warning_filter.h"

#include <glimm/ui_font.h>

#include <QFontMetrics>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <thread>

namespace glimm {
namespace {

// The handler messages go on to. Qt hands it over only by installing ours, so a message
// logged on another thread in between must wait for it rather than be lost.
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> previousKnown{false};

void dropFontWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("OpenType support missing for"))) {
        return;
    }
    while (!previousKnown.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

void prepareRendering()
{
    static const bool prepared = [] {
        previousHandler = qInstallMessageHandler(dropFontWarnings);
        previousKnown.store(true, std::memory_order_release);
        // Loads the board's face here, before any worker. Qt registers each of its
        // per-thread caches (the font cache, FreeType's faces) in a process-wide list when
        // the first thread uses it, and the list guards itself with a lock of Qt's that
        // ThreadSanitizer cannot see: registered from a worker, the list is later grown by
        // the GUI thread (when a window goes, say) with no order between the two it knows.
        (void)QFontMetrics(UiFont()).height();
        return true;
    }();
    (void)prepared;
}

} // namespace glimm
