#pragma once

namespace glimm::app {

class TForm1;
struct StartOptions;

// Shows the main window as the command line asks: with its text in the memo, full
// screen, and started as if Switch had been clicked.
void ShowMainWindow(TForm1& form, const StartOptions& options);

} // namespace glimm::app
