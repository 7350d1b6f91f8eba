/*
 * Implements the "tonewell defaults" command line. runDefaultsCommand picks a helper by the first
 * word and the exact word count, and each helper works on the manager's UserDefaults. Values are
 * printed and parsed as JSON through UserDefaults::toJson and fromJson. Each path ends in exit
 * code 0, 1 or 2. Both streams are flushed before the result is returned.
 */
#include "store/DefaultsCommand.h"

#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"

#include <QTextStream>

namespace tonewell {

namespace {

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// The command's forms, shared by the usage errors and `tonewell defaults --help`.
const QString forms = QStringLiteral("tonewell defaults list\n"
                                     "       tonewell defaults get KEY\n"
                                     "       tonewell defaults set KEY JSON-VALUE\n"
                                     "       tonewell defaults delete KEY\n");
const QString usage = QStringLiteral("usage: ") + forms;

// Prints the message and then the full usage text, so every usage error looks the same and exits
// with 2.
int usageError(QTextStream& err, const QString& message) {
    err << "tonewell defaults: " << message << '\n' << usage;
    err.flush();
    return exitUsage;
}

// Does not flush. runDefaultsCommand flushes err after any helper returns.
int notSaved(const UserDefaults& defaults, QTextStream& err) {
    err << "tonewell defaults: the change was not saved: " << defaults.lastWriteError() << '\n';
    return exitFailed;
}

// Keys are printed one per line by `list`, so they must not break a line or a field.
bool isValidKey(const QString& key) {
    // Control characters include tab and newline, so rejecting them keeps each key TAB JSON line
    // of list readable as exactly one entry.
    if (key.isEmpty()) {
        return false;
    }
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

int list(UserDefaults& defaults, QTextStream& out) {
    for (const QString& key : defaults.keys()) {
        out << key << '\t' << UserDefaults::toJson(defaults.value(key)) << '\n';
    }
    return exitOk;
}

// An absent key prints nothing and exits 1, so a script can test for presence by the exit code
// alone.
int get(UserDefaults& defaults, const QString& key, QTextStream& out) {
    if (!defaults.contains(key)) {
        return exitFailed;
    }
    out << UserDefaults::toJson(defaults.value(key)) << '\n';
    return exitOk;
}

// The key is checked before the JSON is parsed. If setValue fails, isUnsaved tells a value that
// was kept but not written (exit 1, with the store's error) from a value that was refused (exit
// 2).
int set(UserDefaults& defaults, const QString& key, const QString& json, QTextStream& err) {
    if (!isValidKey(key)) {
        return usageError(err, QStringLiteral("a key must be non-empty text without control "
                                              "characters"));
    }
    const QVariant value = UserDefaults::fromJson(json);
    if (!value.isValid()) {
        return usageError(err, QStringLiteral("not a JSON value: %1").arg(json));
    }
    if (defaults.setValue(key, value)) {
        return exitOk;
    }
    // setValue keeps a value it could not write; one it refused is not there.
    if (defaults.isUnsaved(key)) {
        return notSaved(defaults, err);
    }
    return usageError(err, QStringLiteral("this value cannot be stored (null, U+0000, or larger "
                                          "than a settings file may be): %1")
                               .arg(json));
}

int remove(UserDefaults& defaults, const QString& key, QTextStream& err) {
    if (defaults.remove(key)) {
        return exitOk;
    }
    return notSaved(defaults, err);
}

} // namespace

QString defaultsHelp() {
    return QStringLiteral("Usage: ") + forms +
           QStringLiteral(
               "\nValues are printed and given as JSON: true, 7, 7.0, \"text\", [0.0, 1.5].\n"
               "get prints nothing and exits 1 when the key is absent.\n");
}

int runDefaultsCommand(DefaultManager& manager, const QStringList& args, QTextStream& out,
                       QTextStream& err) {
    UserDefaults& defaults = manager.defaults();
    // QStringList::value returns an empty string past the end, so running the command with no
    // words reaches the "missing command" branch.
    const QString verb = args.value(0);
    const qsizetype count = args.size();
    int result = exitUsage;
    // Help is matched before any count check: "--help extra" still prints the usage and exits 0.
    if (verb == QStringLiteral("--help") || verb == QStringLiteral("-h")) {
        out << usage;
        result = exitOk;
    } else if (verb == QStringLiteral("list") && count == 1) {
        result = list(defaults, out);
    } else if (verb == QStringLiteral("get") && count == 2) {
        result = get(defaults, args[1], out);
    } else if (verb == QStringLiteral("set") && count == 3) {
        result = set(defaults, args[1], args[2], err);
    } else if (verb == QStringLiteral("delete") && count == 2) {
        result = remove(defaults, args[1], err);
    } else if (verb.isEmpty()) {
        result = usageError(err, QStringLiteral("missing command"));
    } else if (QStringList{QStringLiteral("list"), QStringLiteral("get"), QStringLiteral("set"),
                           QStringLiteral("delete")}
                   .contains(verb)) {
        result = usageError(err, QStringLiteral("wrong number of arguments for %1").arg(verb));
    } else {
        result = usageError(err, QStringLiteral("unknown command %1").arg(verb));
    }
    out.flush();
    err.flush();
    return result;
}

} // namespace tonewell
