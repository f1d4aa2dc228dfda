#include <glimm/text_source.h>

#include <optional>
#include <utility>

namespace glimm {

struct StringList::Private {
    QStringList lines;
    QString lineBreak = QStringLiteral("\r\n");
    bool trailingLineBreak = true;
    // The joined text, built on first demand after a change; a QString copy only shares it.
    std::optional<QString> text;
};

StringList::StringList(QObject* parent)
    : TextSource(parent)
    , d(std::make_unique<Private>())
{
}

StringList::StringList(QStringList lines, QObject* parent)
    : StringList(parent)
{
    d->lines = std::move(lines);
}

StringList::~StringList() = default;

QString StringList::Text() const
{
    if (!d->text) {
        QString text = d->lines.join(d->lineBreak);
        if (d->trailingLineBreak && !d->lines.isEmpty()) {
            text += d->lineBreak;
        }
        d->text = std::move(text);
    }
    return *d->text;
}

const QStringList& StringList::lines() const noexcept
{
    return d->lines;
}

const QString& StringList::LineBreak() const noexcept
{
    return d->lineBreak;
}

bool StringList::TrailingLineBreak() const noexcept
{
    return d->trailingLineBreak;
}

void StringList::invalidate()
{
    d->text.reset();
    emit TextChanged();
}

void StringList::setLines(QStringList lines)
{
    d->lines = std::move(lines);
    invalidate();
}

void StringList::append(const QString& line)
{
    d->lines.append(line);
    invalidate();
}

void StringList::setLineBreak(const QString& lineBreak)
{
    d->lineBreak = lineBreak;
    invalidate();
}

void StringList::setTrailingLineBreak(bool on)
{
    d->trailingLineBreak = on;
    invalidate();
}

} // namespace glimm
