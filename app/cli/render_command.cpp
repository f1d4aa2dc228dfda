#include "cli/render_command.h"

#include <glimm/glimmage.h>

#include "cli/application.h"
#include "cli/command_line.h"
#include "cli/startup.h"
#include "render/ending_signal.h"
#include "render/sign_render.h"
#include "window/unit1.h"

#include <cstdio>
#include <exception>
#include <new>

namespace glimm::app {

int RenderSign(const StartOptions& options)
{
    const RenderOptions& render = *options.render;
    // Stepped by hand and never shown: each frame is built as it is read.
    TGlimmage marquee;
    marquee.setText(options.text.value_or(TForm1::StartingText()));
    ApplyLook(marquee, options);
    marquee.resize(render.size);
    return WriteFrames(marquee, render);
}

int RunRender(const QByteArray& programName, const StartOptions& options)
{
    // Frames are in pixels as asked, whatever scale the desktop's settings would give.
    for (const char* scale :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_DEVICE_PIXEL_RATIO"}) {
        qunsetenv(scale);
    }
    const ProgramApplication application({programName, "-platform", "offscreen"});
    CatchEndingSignals();
    try {
        return RenderSign(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "glimm: there is not enough memory for a render of %dx%d pixels\n",
                     options.render->size.width(), options.render->size.height());
        return Failure;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "glimm: the render failed: %s\n", failure.what());
        return Failure;
    }
}

} // namespace glimm::app
