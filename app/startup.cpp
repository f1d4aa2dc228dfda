/*
 * Carries the command line's choices into the form's controls, then shows it; an option left unset
 * leaves its control as the form had it.
 */
#include "startup.h"

#include <glimm/glimmage.h>

#include "command_line.h"
#include "message_memo.h"
#include "unit1.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace glimm::app {

void ShowMainWindow(TForm1& form, const StartOptions& options)
{
    if (options.text) {
        form.Memo1->setMessage(*options.text);
    }
    if (options.interval) {
        form.Glimmage1->setInterval(*options.interval);
    }
    if (options.step) {
        form.Glimmage1->setStep(*options.step);
    }
    if (options.cellColor) {
        form.Glimmage1->setCellColor(*options.cellColor);
    }
    if (options.groundColor) {
        form.Glimmage1->setGroundColor(*options.groundColor);
    }
    if (options.fullScreen) {
        form.setFullScreen(true);
    }
    form.show();
    // Comes last, so that the click finds the text, interval, step and colours already set.
    if (options.start) {
        form.Button1->click();
    }
}

} // namespace glimm::app
