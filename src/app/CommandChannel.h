#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace tonewell {

/// The line protocol of `tonewell play`'s standard input: one command per line, its first word
/// naming it, the rest its arguments (quotes group words). Each subsystem registers its own
/// commands; every command answers with one or more lines.
class CommandChannel {
public:
    /// Returns the answer; an answer starting with "error: " reports a refused command.
    using Handler = std::function<QString(const QStringList& arguments)>;

    void add(const QString& name, const QString& usage, Handler handler);
    QString execute(const QString& line) const;
    /// "usage" lines of every command, sorted by name.
    QStringList usages() const;

    static QString error(const QString& message) { return QStringLiteral("error: ") + message; }
    /// An index or count argument: a whole number from 0 up; none for anything else.
    static std::optional<int> index(const QString& text);
    /// `text` as a field of a one-line answer: a backslash, tab, newline or other control
    /// character is written as an escape (\\, \t, \n, \r, \xHH), so a title cannot break the
    /// answer's lines or fields.
    static QString escaped(const QString& text);

private:
    struct Command {
        QString usage;
        Handler handler;
    };
    std::map<QString, Command> m_commands;
};

} // namespace tonewell
