#pragma once

#include <glimm/glimm_export.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace glimm {

// Where a marquee takes its text from: a list of lines owned elsewhere, read as one
// UTF-16 text. The marquee asks for the length on every animation step and for the text
// whenever it appends a copy, so a source should answer both without rebuilding the
// text each time.
class GLIMM_EXPORT TextSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The whole text, lines and line breaks included.
    virtual QString Text() const = 0;
    // The number of UTF-16 code units of Text().
    virtual qsizetype Length() const { return Text().size(); }
};

// A plain list of lines, each followed by LineBreak(); the last one too unless
// TrailingLineBreak() is switched off.
class GLIMM_EXPORT StringList : public TextSource {
    Q_OBJECT

public:
    explicit StringList(QObject* parent = nullptr);
    explicit StringList(QStringList lines, QObject* parent = nullptr);

    QString Text() const override;

    const QStringList& lines() const noexcept { return lines_; }
    void setLines(QStringList lines);
    void append(const QString& line);

    // CR LF unless changed.
    const QString& LineBreak() const noexcept { return lineBreak_; }
    void setLineBreak(const QString& lineBreak);

    bool TrailingLineBreak() const noexcept { return trailingLineBreak_; }
    void setTrailingLineBreak(bool on);

private:
    void invalidate() { text_.reset(); }

    QStringList lines_;
    QString lineBreak_ = QStringLiteral("\r\n");
    bool trailingLineBreak_ = true;
    // The joined text, built on first demand after a change; a QString copy only shares it.
    mutable std::optional<QString> text_;
};

} // namespace glimm
