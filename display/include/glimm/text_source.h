#pragma once

#include <glimm/glimm_export.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace glimm {

/// Where a marquee takes its text from: a list of lines owned elsewhere, read as one
/// UTF-16 text. The marquee asks for the length on every animation step and for the text
/// whenever it appends a copy, so a source should answer both without rebuilding the
/// text each time.
class GLIMM_EXPORT TextSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// The whole text, lines and line breaks included.
    virtual QString Text() const = 0;
    /// The number of UTF-16 code units of Text().
    virtual qsizetype Length() const { return Text().size(); }

signals:
    /// The text has changed. A marquee shows the new text from its next copy on, and tells
    /// screen readers of it at once; a source should emit it after every change.
    void TextChanged();
};

/// A plain list of lines, each followed by LineBreak(); the last one too unless
/// TrailingLineBreak() is switched off.
class GLIMM_EXPORT StringList : public TextSource {
    Q_OBJECT

public:
    /// A list with no lines, or with `lines`.
    ///@{
    explicit StringList(QObject* parent = nullptr);
    explicit StringList(QStringList lines, QObject* parent = nullptr);
    ///@}

    QString Text() const override;

    /// The lines; setting or appending emits TextChanged.
    ///@{
    const QStringList& lines() const noexcept { return lines_; }
    void setLines(QStringList lines);
    void append(const QString& line);
    ///@}

    /// What follows each line: CR LF unless changed.
    ///@{
    const QString& LineBreak() const noexcept { return lineBreak_; }
    void setLineBreak(const QString& lineBreak);
    ///@}

    /// Whether the last line is followed by a line break too: on unless switched off.
    ///@{
    bool TrailingLineBreak() const noexcept { return trailingLineBreak_; }
    void setTrailingLineBreak(bool on);
    ///@}

private:
    /// Forgets the joined text and says that it changed.
    void invalidate();

    QStringList lines_;
    QString lineBreak_ = QStringLiteral("\r\n");
    bool trailingLineBreak_ = true;
    /// The joined text, built on first demand after a change; a QString copy only shares it.
    mutable std::optional<QString> text_;
};

} // namespace glimm
