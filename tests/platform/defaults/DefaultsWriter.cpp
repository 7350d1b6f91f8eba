// With FILE alone: rewrites a settings file with large values as fast as it can until it is
// killed; the interrupted-write test kills it at random moments.
// With FILE PREFIX COUNT: stores the keys PREFIX-0 ... PREFIX-<COUNT-1>, each by its own write,
// with the key's number as its value; exits 1 with the reason when a write fails.

#include "platform/defaults/UserDefaults.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>

namespace {

int writeKeys(tonewell::UserDefaults& defaults, const QString& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        if (!defaults.setValue(prefix + u'-' + QString::number(i), qint64(i))) {
            std::fprintf(stderr, "%s\n", qPrintable(defaults.lastWriteError()));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: tonewell_defaults_writer FILE [PREFIX COUNT]\n");
        return 2;
    }
    constexpr qsizetype payloadLength = 512 * 1024;
    constexpr int gainCount = 4096;
    tonewell::UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    if (argc == 4) {
        return writeKeys(defaults, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    // Carry on from the last complete record, so each run's records count up.
    const qint64 first = defaults.value(QStringLiteral("record"))
                             .toMap()
                             .value(QStringLiteral("iteration"), qint64(-1))
                             .toLongLong() +
                         1;
    for (qint64 iteration = first;; ++iteration) {
        QVariantList gains;
        gains.reserve(gainCount);
        for (int i = 0; i < gainCount; ++i) {
            gains.append(double(iteration) + 0.5);
        }
        const QVariantMap record{
            {QStringLiteral("iteration"), iteration},
            {QStringLiteral("payload"),
             QString(payloadLength, QChar(u'a' + char16_t(iteration % 26)))},
            {QStringLiteral("gains"), gains},
        };
        if (!defaults.setValue(QStringLiteral("record"), record)) {
            return 1;
        }
    }
}
