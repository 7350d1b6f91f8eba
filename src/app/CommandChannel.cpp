/*
 * Holds the registry and dispatcher of the line protocol. add stores each command in a map keyed
 * and sorted by name, execute splits a line into shell-style words and hands the words after the
 * first to that name's handler, and usages reads the map in name order. The static helpers parse
 * index arguments and escape answer fields.
 */
#include "app/CommandChannel.h"

#include <QProcess>

namespace tonewell {

std::optional<int> CommandChannel::index(const QString& text) {
    bool ok = false;
    // toInt rejects anything that is not a whole number, and negatives are refused after it: "3"
    // gives 3, while "-1" and "2.5" give nullopt.
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

QString CommandChannel::escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            // Any other C0 control character or DEL becomes a two-digit hex escape, so 0x07 is
            // written as \x07. Printable characters, non-ASCII ones included, pass through
            // unchanged.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

void CommandChannel::add(const QString& name, const QString& usage, Handler handler) {
    // Adding a name a second time replaces the earlier usage and handler.
    m_commands[name] = Command{usage, std::move(handler)};
}

QString CommandChannel::execute(const QString& line) const {
    // splitCommand groups quoted words, so the line play "My Song" gives the words play and My
    // Song.
    QStringList words = QProcess::splitCommand(line.trimmed());
    if (words.isEmpty())
        return error(QStringLiteral("empty command"));
    const QString name = words.takeFirst();
    const auto it = m_commands.find(name);
    if (it == m_commands.end())
        return error(QStringLiteral("unknown command '%1'").arg(name));
    return it->second.handler(words);
}

QStringList CommandChannel::usages() const {
    QStringList lines;
    for (const auto& [name, command] : m_commands)
        lines << command.usage;
    return lines;
}

} // namespace tonewell
