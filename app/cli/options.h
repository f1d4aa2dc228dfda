#pragma once

#include <glimm/glimmage.h>

#include "text/mqtt_settings.h"
#include "text/render_target.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>

// What the command line asks for, as plain values: read by the parser (command_line),
// used by the start of the window, its feed and a render.
namespace glimm::app {

// Where new texts come from while the sign runs.
struct FeedOptions {
    enum class Source { File, Input, Broker };
    Source source = Source::File;
    // The followed file, for Source::File.
    QByteArray path;
    MqttSettings mqtt;
};

// How the window opens, as the command line asks.
struct StartOptions {
    // The memo's text; nothing keeps the memo's own starting text.
    std::optional<QString> text;
    // Start the board as if Switch had been clicked once.
    bool start = false;
    // Open full screen, the board filling the screen.
    bool fullScreen = false;
    // The board's pace and colours; the board's own defaults where not given.
    std::optional<int> interval;
    std::optional<int> step;
    std::optional<QColor> cellColor;
    std::optional<QColor> groundColor;
    // Which way the text reads and the board moves.
    std::optional<TGlimmage::TDirection> direction;
    std::optional<TGlimmage::TCellShape> cellShape;
    // The installed font family glyphs are drawn in first; the board's own face if not given.
    std::optional<QString> fontFamily;
    // Blank columns between copies, and copies that come on at the far edge.
    std::optional<int> gap;
    bool enterFromEdge = false;
    // Render the sign to files and open no window.
    std::optional<RenderOptions> render;
    // Take new texts while running, from a followed file, standard input or a broker.
    std::optional<FeedOptions> feed;
};

} // namespace glimm::app
