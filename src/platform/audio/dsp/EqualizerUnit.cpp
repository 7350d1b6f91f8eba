#include "platform/audio/dsp/EqualizerUnit.h"

#include "platform/audio/dsp/CascadeKernel.h"
#include "platform/audio/dsp/DenormalGuard.h"
#include "platform/audio/dsp/PeakingFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace tonewell {

namespace {

// Parameter changes glide over this time, the band coefficients in steps of kStepFrames.
constexpr double kRampSeconds = 0.015;
constexpr int kStepFrames = 16;
// responseDb() before prepare() describes the unit at the usual file rate.
constexpr double kUnpreparedSampleRate = 44100.0;
constexpr float kDefaultFrequency = 1000.0f;
constexpr float kDefaultBandwidth = 1.0f;

double dbToAmplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

struct BandParameters {
    std::atomic<float> hz{kDefaultFrequency};
    std::atomic<float> octaves{kDefaultBandwidth};
    std::atomic<float> gainDb{0.0f};
    std::atomic<bool> bypass{false};
};

// Audio-thread view of one band: where it is now, where it is going and how fast.
struct BandRamp {
    double log2Hz = 0.0;
    double octaves = 0.0;
    double gainDb = 0.0;
    double targetLog2Hz = 0.0;
    double targetOctaves = 0.0;
    double targetGainDb = 0.0;
    double stepLog2Hz = 0.0;
    double stepOctaves = 0.0;
    double stepGainDb = 0.0;
    std::optional<PeakingShape> shape;
    PeakingCoefficients coef; ///< exact coefficients at the end of the current glide segment
    int stage = -1;           ///< position in the running cascade, -1 when not in it
};

// A run of the cascade over one or two adjacent channels.
struct Lane {
    int channel = 0;
    bool pair = false;
};

cascade::StageCoefficients broadcast(double a1, double a2, double k) {
    return {{a1, a1}, {a2, a2}, {k, k}};
}

} // namespace

struct EqualizerUnit::Impl {
    explicit Impl(int count)
        : bandCount(count)
        , params(std::make_unique<BandParameters[]>(static_cast<size_t>(count))) {}

    // Shared between the setters' threads and the audio thread. A setter stores its value and then
    // bumps the generation; the audio thread re-reads everything when the generation moved.
    const int bandCount;
    std::unique_ptr<BandParameters[]> params;
    std::atomic<float> globalGainDb{0.0f};
    std::atomic<bool> globalBypass{false};
    std::atomic<uint32_t> generation{0};

    // Everything below belongs to prepare() and the audio thread.
    bool prepared = false;
    const cascade::Kernels* kernels = nullptr;
    double sampleRate = kUnpreparedSampleRate;
    int channels = 0;
    int rampSteps = 1;
    uint32_t seenGeneration = 0;

    std::vector<BandRamp> bands;
    std::vector<Lane> lanes;
    // The running cascade: only bands that are not the identity (or glide to or from it), in band
    // order, with their coefficients as they run and, while gliding, their change per frame.
    std::vector<cascade::StageCoefficients> stageCoef;
    std::vector<cascade::StageCoefficients> stageStep;
    std::vector<cascade::StageCoefficients> coefScratch;
    std::vector<int> stageBand;
    int stageCount = 0;
    std::vector<cascade::StageState> state;   ///< lanes x bandCount, first stageCount used per lane
    std::vector<cascade::StageState> scratch; ///< bandCount, for moving states when stages change

    bool gliding = false; ///< a segment of a parameter glide is running
    int stepsLeft = 0;    ///< segments still to start after the current one
    int framesToNextStep = 0;
    double gain = 1.0; ///< global gain as amplitude, ramped per frame
    double targetGain = 1.0;
    double gainStep = 0.0;
    int gainFramesLeft = 0;

    void bump() { generation.fetch_add(1, std::memory_order_release); }
    BandRamp& band(int i) { return bands[static_cast<size_t>(i)]; }

    void retarget(bool immediate);
    void startSegment();
    void updateBand(BandRamp& b, bool shapeMoved);
    void rebuildStages(bool glide);
    void runLanes(float* io, int frames, double gainStart, double step);
};

void EqualizerUnit::Impl::retarget(bool immediate) {
    const bool allBypassed = globalBypass.load(std::memory_order_relaxed);
    targetGain = allBypassed ? 1.0 : dbToAmplitude(globalGainDb.load(std::memory_order_relaxed));
    for (int i = 0; i < bandCount; ++i) {
        const BandParameters& p = params[static_cast<size_t>(i)];
        BandRamp& b = band(i);
        const double hz = p.hz.load(std::memory_order_relaxed);
        const double octaves = p.octaves.load(std::memory_order_relaxed);
        const bool on = !allBypassed && !p.bypass.load(std::memory_order_relaxed) &&
                        peakingShape(hz, octaves, sampleRate).has_value();
        b.targetGainDb = on ? p.gainDb.load(std::memory_order_relaxed) : 0.0;
        // A band on its way out keeps its shape and only fades its gain to 0 dB.
        if (on) {
            b.targetLog2Hz = std::log2(hz);
            b.targetOctaves = octaves;
        }
        // While a band is the identity its shape is inaudible and may jump.
        const bool moved = b.log2Hz != b.targetLog2Hz || b.octaves != b.targetOctaves;
        if (immediate || (b.gainDb == 0.0 && moved)) {
            b.log2Hz = b.targetLog2Hz;
            b.octaves = b.targetOctaves;
            updateBand(b, true);
        }
        if (immediate) {
            b.gainDb = b.targetGainDb;
            updateBand(b, false);
        }
        const double steps = rampSteps;
        b.stepLog2Hz = (b.targetLog2Hz - b.log2Hz) / steps;
        b.stepOctaves = (b.targetOctaves - b.octaves) / steps;
        b.stepGainDb = (b.targetGainDb - b.gainDb) / steps;
    }
    if (immediate) {
        gain = targetGain;
        gainStep = 0.0;
        gainFramesLeft = 0;
        stepsLeft = 0;
        gliding = false;
        rebuildStages(false);
        return;
    }
    gainFramesLeft = rampSteps * kStepFrames;
    gainStep = (targetGain - gain) / gainFramesLeft;
    stepsLeft = rampSteps;
    // The glide starts at once so the change is heard in this very block.
    startSegment();
}

void EqualizerUnit::Impl::startSegment() {
    --stepsLeft;
    const bool last = stepsLeft == 0;
    for (BandRamp& b : bands) {
        const bool shapeMoves = b.stepLog2Hz != 0.0 || b.stepOctaves != 0.0;
        if (!shapeMoves && b.stepGainDb == 0.0)
            continue;
        if (last) {
            b.log2Hz = b.targetLog2Hz;
            b.octaves = b.targetOctaves;
            b.gainDb = b.targetGainDb;
            b.stepLog2Hz = b.stepOctaves = b.stepGainDb = 0.0;
        } else {
            b.log2Hz += b.stepLog2Hz;
            b.octaves += b.stepOctaves;
            b.gainDb += b.stepGainDb;
        }
        updateBand(b, shapeMoves);
    }
    rebuildStages(true);
    gliding = true;
    framesToNextStep = kStepFrames;
}

void EqualizerUnit::Impl::updateBand(BandRamp& b, bool shapeMoved) {
    if (shapeMoved)
        b.shape = peakingShape(std::exp2(b.log2Hz), b.octaves, sampleRate);
    b.coef = b.shape ? peakingCoefficients(*b.shape, b.gainDb) : PeakingCoefficients{};
}

void EqualizerUnit::Impl::rebuildStages(bool glide) {
    // Outside a glide the cascade holds the bands that are not the identity. In a glide segment it
    // also holds those still sounding at its start, and each stage moves from the coefficients it
    // runs with towards the band's coefficients at the segment's end. A band that stays keeps its
    // memory; a band that joins starts from silence, as the identity with its poles in place.
    const auto n = static_cast<size_t>(bandCount);
    std::copy(stageCoef.begin(), stageCoef.end(), coefScratch.begin());
    auto member = [&](const BandRamp& b) {
        return b.coef.k != 0.0 ||
               (glide && b.stage >= 0 && coefScratch[static_cast<size_t>(b.stage)].k[0] != 0.0);
    };
    bool same = true;
    int count = 0;
    for (int i = 0; i < bandCount; ++i) {
        if (!member(band(i)))
            continue;
        same = same && count < stageCount && stageBand[static_cast<size_t>(count)] == i;
        ++count;
    }
    if (!same || count != stageCount) {
        count = 0;
        for (int i = 0; i < bandCount; ++i)
            if (member(band(i)))
                stageBand[static_cast<size_t>(count++)] = i;
        for (size_t lane = 0; lane < lanes.size(); ++lane) {
            cascade::StageState* memory = state.data() + lane * n;
            std::copy(memory, memory + n, scratch.begin());
            for (int s = 0; s < count; ++s) {
                const int old = band(stageBand[static_cast<size_t>(s)]).stage;
                memory[s] = old >= 0 ? scratch[static_cast<size_t>(old)] : cascade::StageState{};
            }
        }
    }
    for (int s = 0; s < count; ++s) {
        BandRamp& b = band(stageBand[static_cast<size_t>(s)]);
        const PeakingCoefficients& end = b.coef;
        cascade::StageCoefficients& now = stageCoef[static_cast<size_t>(s)];
        cascade::StageCoefficients& step = stageStep[static_cast<size_t>(s)];
        if (!glide) {
            now = broadcast(end.a1, end.a2, end.k);
            step = {};
        } else {
            now = b.stage >= 0 ? coefScratch[static_cast<size_t>(b.stage)]
                               : broadcast(end.a1, end.a2, 0.0);
            step = broadcast((end.a1 - now.a1[0]) / kStepFrames, (end.a2 - now.a2[0]) / kStepFrames,
                             (end.k - now.k[0]) / kStepFrames);
        }
    }
    for (BandRamp& b : bands)
        b.stage = -1;
    for (int s = 0; s < count; ++s)
        band(stageBand[static_cast<size_t>(s)]).stage = s;
    stageCount = count;
}

void EqualizerUnit::Impl::runLanes(float* io, int frames, double gainStart, double step) {
    if (stageCount == 0 && gainStart == 1.0 && step == 0.0)
        return;
    const auto n = static_cast<size_t>(bandCount);
    const int fixed = stageCount <= cascade::kMaxFixedStages ? stageCount : 0;
    if (gliding && lanes.size() > 1)
        std::copy(stageCoef.begin(), stageCoef.begin() + stageCount, coefScratch.begin());
    for (size_t i = 0; i < lanes.size(); ++i) {
        const Lane& lane = lanes[i];
        cascade::StageState* memory = state.data() + i * n;
        float* first = io + lane.channel;
        if (gliding) {
            // Every lane glides from the same coefficients.
            if (i > 0)
                std::copy(coefScratch.begin(), coefScratch.begin() + stageCount, stageCoef.begin());
            const cascade::GlideFn glide = lane.pair ? kernels->pairGlide : kernels->monoGlide;
            glide(first, frames, channels, stageCoef.data(), stageStep.data(), memory, stageCount,
                  gainStart, step);
        } else {
            const cascade::RunFn run = lane.pair ? kernels->pair[fixed] : kernels->mono[fixed];
            run(first, frames, channels, stageCoef.data(), memory, stageCount, gainStart, step);
        }
    }
}

EqualizerUnit::EqualizerUnit(int bandCount)
    : m_d(std::make_unique<Impl>(std::max(bandCount, 0))) {
}

EqualizerUnit::~EqualizerUnit() = default;

int EqualizerUnit::bandCount() const {
    return m_d->bandCount;
}

// Setters ignore a band index out of range and values that are not finite, keeping what was set.

void EqualizerUnit::setBandFrequency(int band, float hz) {
    if (band < 0 || band >= m_d->bandCount || !std::isfinite(hz))
        return;
    m_d->params[static_cast<size_t>(band)].hz.store(hz, std::memory_order_relaxed);
    m_d->bump();
}

void EqualizerUnit::setBandBandwidth(int band, float octaves) {
    if (band < 0 || band >= m_d->bandCount || !std::isfinite(octaves))
        return;
    m_d->params[static_cast<size_t>(band)].octaves.store(octaves, std::memory_order_relaxed);
    m_d->bump();
}

void EqualizerUnit::setBandGain(int band, float gainDb) {
    if (band < 0 || band >= m_d->bandCount || !std::isfinite(gainDb))
        return;
    m_d->params[static_cast<size_t>(band)].gainDb.store(gainDb, std::memory_order_relaxed);
    m_d->bump();
}

void EqualizerUnit::setBandBypass(int band, bool bypass) {
    if (band < 0 || band >= m_d->bandCount)
        return;
    m_d->params[static_cast<size_t>(band)].bypass.store(bypass, std::memory_order_relaxed);
    m_d->bump();
}

float EqualizerUnit::bandFrequency(int band) const {
    if (band < 0 || band >= m_d->bandCount)
        return 0.0f;
    return m_d->params[static_cast<size_t>(band)].hz.load(std::memory_order_relaxed);
}

float EqualizerUnit::bandBandwidth(int band) const {
    if (band < 0 || band >= m_d->bandCount)
        return 0.0f;
    return m_d->params[static_cast<size_t>(band)].octaves.load(std::memory_order_relaxed);
}

float EqualizerUnit::bandGain(int band) const {
    if (band < 0 || band >= m_d->bandCount)
        return 0.0f;
    return m_d->params[static_cast<size_t>(band)].gainDb.load(std::memory_order_relaxed);
}

bool EqualizerUnit::bandBypass(int band) const {
    if (band < 0 || band >= m_d->bandCount)
        return false;
    return m_d->params[static_cast<size_t>(band)].bypass.load(std::memory_order_relaxed);
}

void EqualizerUnit::setGlobalGain(float gainDb) {
    if (!std::isfinite(gainDb))
        return;
    m_d->globalGainDb.store(gainDb, std::memory_order_relaxed);
    m_d->bump();
}

float EqualizerUnit::globalGain() const {
    return m_d->globalGainDb.load(std::memory_order_relaxed);
}

void EqualizerUnit::setBypass(bool bypass) {
    m_d->globalBypass.store(bypass, std::memory_order_relaxed);
    m_d->bump();
}

bool EqualizerUnit::bypass() const {
    return m_d->globalBypass.load(std::memory_order_relaxed);
}

void EqualizerUnit::prepare(double sampleRate, int channels, int maxFrames) {
    (void)maxFrames; // the cascade works in place and needs no block-sized buffer
    m_d->prepared = sampleRate > 0.0 && channels > 0;
    if (!m_d->prepared)
        return;
    m_d->kernels = &cascade::bestKernels();
    m_d->sampleRate = sampleRate;
    m_d->channels = channels;
    m_d->rampSteps =
        std::max(1, static_cast<int>(std::ceil(kRampSeconds * sampleRate / kStepFrames)));

    // In a glide the last lane to run leaves the moved coefficients behind, and a mono lane moves
    // only the first of the two copies a pair reads: the pairs go last.
    m_d->lanes.clear();
    if (channels % 2 != 0)
        m_d->lanes.push_back({channels - 1, false});
    for (int c = 0; c + 1 < channels; c += 2)
        m_d->lanes.push_back({c, true});

    const auto n = static_cast<size_t>(m_d->bandCount);
    m_d->bands.assign(n, BandRamp{});
    m_d->stageCoef.assign(n, {});
    m_d->stageStep.assign(n, {});
    m_d->coefScratch.assign(n, {});
    m_d->stageBand.assign(n, -1);
    m_d->stageCount = 0;
    m_d->state.assign(m_d->lanes.size() * n, {});
    m_d->scratch.assign(n, {});
    reset();
}

void EqualizerUnit::reset() {
    if (!m_d->prepared)
        return;
    std::fill(m_d->state.begin(), m_d->state.end(), cascade::StageState{});
    m_d->seenGeneration = m_d->generation.load(std::memory_order_acquire);
    m_d->retarget(true);
}

void EqualizerUnit::process(float* interleaved, int frames) {
    if (!m_d->prepared || interleaved == nullptr || frames <= 0)
        return;
    [[maybe_unused]] const DenormalGuard flushDenormals;
    Impl& u = *m_d;
    const uint32_t generation = u.generation.load(std::memory_order_acquire);
    if (generation != u.seenGeneration) {
        u.seenGeneration = generation;
        u.retarget(false);
    }
    int done = 0;
    while (done < frames) {
        int count = frames - done;
        if (u.gliding)
            count = std::min(count, u.framesToNextStep);
        if (u.gainFramesLeft > 0)
            count = std::min(count, u.gainFramesLeft);
        const double step = u.gainFramesLeft > 0 ? u.gainStep : 0.0;
        u.runLanes(interleaved + static_cast<ptrdiff_t>(done) * u.channels, count, u.gain, step);
        done += count;
        if (u.gainFramesLeft > 0) {
            u.gainFramesLeft -= count;
            u.gain = u.gainFramesLeft == 0 ? u.targetGain : u.gain + step * count;
        }
        if (u.gliding) {
            u.framesToNextStep -= count;
            if (u.framesToNextStep == 0) {
                if (u.stepsLeft > 0) {
                    u.startSegment();
                } else {
                    // Land exactly on the targets and drop the bands that became the identity.
                    u.gliding = false;
                    u.rebuildStages(false);
                }
            }
        }
    }
}

double EqualizerUnit::responseDb(double hz) const {
    if (m_d->globalBypass.load(std::memory_order_relaxed))
        return 0.0;
    const double rate = m_d->sampleRate;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double db = m_d->globalGainDb.load(std::memory_order_relaxed);
    for (int i = 0; i < m_d->bandCount; ++i) {
        const BandParameters& p = m_d->params[static_cast<size_t>(i)];
        if (p.bypass.load(std::memory_order_relaxed))
            continue;
        const auto shape = peakingShape(p.hz.load(std::memory_order_relaxed),
                                        p.octaves.load(std::memory_order_relaxed), rate);
        if (shape)
            db += peakingMagnitudeDb(
                peakingCoefficients(*shape, p.gainDb.load(std::memory_order_relaxed)), w);
    }
    return db;
}

} // namespace tonewell
