// The smallest useful host: type a message, press Start, watch it scroll.
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Marquee"));
    auto* marquee = new glimm::TGlimmage(&window);
    auto* message = new QLineEdit(QStringLiteral("Hello, sign board! "), &window);
    auto* toggle = new QPushButton(QStringLiteral("Start"), &window);

    // The marquee reads its text live from a list of lines: one line, no break after it.
    glimm::StringList lines({message->text()});
    lines.setTrailingLineBreak(false);
    marquee->setLines(&lines);
    // An amber sign on black that moves one cell every 60 ms: as fast as the default two
    // every 120 ms, and smoother. (marquee->setText(...) takes a plain string instead.)
    marquee->setCellColor(QColor(255, 176, 0));
    marquee->setGroundColor(Qt::black);
    marquee->setStep(1);
    marquee->setInterval(60);

    QObject::connect(message, &QLineEdit::textChanged,
                     [&lines](const QString& text) { lines.setLines({text}); });
    QObject::connect(toggle, &QPushButton::clicked,
                     [marquee] { marquee->setEnabled(!marquee->Enabled()); });
    QObject::connect(marquee, &glimm::TGlimmage::EnabledChanged, [toggle](bool running) {
        toggle->setText(running ? QStringLiteral("Pause") : QStringLiteral("Start"));
    });

    auto* controls = new QHBoxLayout;
    controls->addWidget(message);
    controls->addWidget(toggle);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(marquee, 1);
    layout->addLayout(controls);

    window.show();
    return QApplication::exec();
}
