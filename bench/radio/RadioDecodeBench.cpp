#include "radio/RadioChannelResponse.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

// A country's answer of `count` stations, each a copy of one of the fixture's real records with
// its own name, ids and numbers.
QByteArray countryAnswer(int count) {
    QFile file(QStringLiteral(RADIO_FIXTURES "/stations.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray templates = QJsonDocument::fromJson(file.readAll()).array();
    QJsonArray stations;
    for (int i = 0; i < count; ++i) {
        QJsonObject station = templates.at(i % templates.size()).toObject();
        station[QStringLiteral("name")] = QStringLiteral("Station %1 FM").arg(i);
        station[QStringLiteral("stationuuid")] =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        station[QStringLiteral("votes")] = 100000 - i;
        station[QStringLiteral("clickcount")] = i * 7;
        stations.append(station);
    }
    return QJsonDocument(stations).toJson(QJsonDocument::Compact);
}

// Decoding alone; the list is freed outside the timing (decodeAndFree below counts both).
void decodeCountryAnswer(benchmark::State& state) {
    const QByteArray answer = countryAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto decoded = tonewell::decodeRadioChannels(answer);
        benchmark::DoNotOptimize(decoded);
        if (!std::holds_alternative<QList<tonewell::RadioChannelResponse>>(decoded))
            state.SkipWithError("the answer did not decode");
        state.PauseTiming();
        decoded = tonewell::RadioDecodeError{};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * answer.size());
}
BENCHMARK(decodeCountryAnswer)->Arg(6000)->Unit(benchmark::kMillisecond);

void decodeAndFreeCountryAnswer(benchmark::State& state) {
    const QByteArray answer = countryAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tonewell::decodeRadioChannels(answer));
}
BENCHMARK(decodeAndFreeCountryAnswer)->Arg(6000)->Unit(benchmark::kMillisecond);

// QJsonDocument's parse alone, for comparison: the whole decode above should cost less.
void parseCountryAnswer(benchmark::State& state) {
    const QByteArray answer = countryAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(answer));
}
BENCHMARK(parseCountryAnswer)->Arg(6000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
