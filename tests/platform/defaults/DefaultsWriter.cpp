// Rewrites a settings file with large values as fast as it can until it is killed; the
// interrupted-write test kills it at random moments.

#include "platform/defaults/UserDefaults.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tonewell_defaults_writer FILE\n");
        return 2;
    }
    constexpr qsizetype payloadLength = 512 * 1024;
    constexpr int gainCount = 4096;
    tonewell::UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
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
