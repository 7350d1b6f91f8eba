// Writes the demo song: a short instrumental piece synthesised from nothing but oscillators and
// seeded noise, so the player can ship and test with music that is entirely ours. The bass and
// kick sit at 40-120 Hz on purpose: the bass booster must be plainly audible on it.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tonewell::demo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBpm = 120.0;
constexpr int kStepsPerBar = 16;
constexpr double kStepSeconds = 60.0 / kBpm / 4.0;
constexpr double kBarSeconds = kStepSeconds * kStepsPerBar;
// Delay of the off-beat sixteenths, as a fraction of a step.
constexpr double kSwing = 0.12;
// Leaves headroom so a boosted render still shows the boost instead of clipping.
constexpr double kPeakDbfs = -3.0;
constexpr std::uint64_t kSeed = 0x70E3E11ULL;

constexpr double kDefaultSeconds = 40.0;
constexpr double kMinSeconds = 10.0;
constexpr double kMaxSeconds = 120.0;
constexpr int kDefaultRate = 44100;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

double midiHz(int note) {
    return 440.0 * std::exp2((note - 69) / 12.0);
}

// splitmix64: the same stream on every platform and standard library, which std's
// distributions do not promise.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed) {}

    // Uniform in [-1, 1).
    double bipolar() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
};

// Topology-preserving state-variable filter: cheap enough to retune every sample, which the
// bass's filter sweep needs.
class Svf {
public:
    struct Out {
        double low;
        double band;
        double high;
    };

    void tune(double cutoffHz, double q, double rate) {
        const double fc = std::min(cutoffHz, 0.45 * rate);
        const double g = std::tan(std::numbers::pi * fc / rate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }

    Out process(double in) {
        const double v3 = in - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return {v2, v1, in - k_ * v1 - v2};
    }

private:
    double k_ = 1.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    double a3_ = 0.0;
    double ic1_ = 0.0;
    double ic2_ = 0.0;
};

// Removes the step of a naive sawtooth at the wrap, so high bass harmonics do not alias.
double polyBlep(double phase, double dt) {
    if (phase < dt) {
        const double t = phase / dt;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - dt) {
        const double t = (phase - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Linear attack, then held, then a linear release that starts when the gate closes.
double gateEnvelope(double t, double gate, double attack, double release) {
    const double rise = attack > 0.0 ? std::min(1.0, t / attack) : 1.0;
    if (t <= gate) {
        return rise;
    }
    return rise * std::max(0.0, 1.0 - (t - gate) / release);
}

struct Pan {
    double left;
    double right;
};

// Equal-power pan; position -1 (left) .. 1 (right).
Pan panGains(double position) {
    const double angle = (position + 1.0) * std::numbers::pi / 4.0;
    return {std::cos(angle), std::sin(angle)};
}

class StereoBus {
public:
    explicit StereoBus(std::size_t frames)
        : left(frames)
        , right(frames) {}

    std::size_t frames() const { return left.size(); }

    void add(std::size_t frame, double value, Pan pan) {
        if (frame < frames()) {
            left[frame] += static_cast<float>(value * pan.left);
            right[frame] += static_cast<float>(value * pan.right);
        }
    }

    void add(std::size_t frame, double l, double r) {
        if (frame < frames()) {
            left[frame] += static_cast<float>(l);
            right[frame] += static_cast<float>(r);
        }
    }

    std::vector<float> left;
    std::vector<float> right;
};

struct Chord {
    int bassRoot;               // MIDI note, octave 1-2 (43-65 Hz)
    std::array<int, 3> voicing; // MIDI notes around middle C, voice-led
};

// A natural minor: i - VI - III - VII.
constexpr std::array<Chord, 4> kProgression{{
    {33, {57, 60, 64}}, // Am
    {29, {53, 57, 60}}, // F
    {36, {55, 60, 64}}, // C
    {31, {55, 59, 62}}, // G
}};

struct Step {
    int step;
    int length; // in sixteenths
    int pitch;  // MIDI note; for the bass, semitones above the chord root
};

using Phrase = std::array<std::vector<Step>, 4>;

// Lead melody, A minor pentatonic plus B; phrase B answers phrase A and leans back to Am.
const Phrase kLeadA{{
    {{0, 2, 69}, {2, 2, 72}, {4, 4, 76}, {10, 2, 74}, {12, 4, 72}},
    {{0, 6, 69}, {8, 2, 72}, {10, 2, 74}, {12, 2, 72}, {14, 2, 69}},
    {{0, 2, 67}, {2, 2, 72}, {4, 4, 76}, {8, 4, 79}, {12, 4, 76}},
    {{0, 6, 74}, {6, 2, 71}, {8, 8, 67}},
}};
const Phrase kLeadB{{
    {{0, 2, 76}, {2, 2, 79}, {4, 4, 81}, {10, 2, 79}, {12, 4, 76}},
    {{0, 6, 77}, {8, 2, 76}, {10, 2, 74}, {12, 2, 72}, {14, 2, 69}},
    {{0, 2, 79}, {2, 2, 76}, {4, 4, 72}, {8, 4, 74}, {12, 4, 76}},
    {{0, 4, 74}, {4, 2, 76}, {6, 2, 79}, {8, 8, 81}},
}};

const std::vector<Step> kBassGroove{
    {0, 3, 0}, {4, 2, 0}, {6, 2, 12}, {8, 3, 0}, {11, 1, 0}, {12, 2, 12}, {14, 2, 7},
};

enum class Section { Intro, Groove, Break, Outro };

// Bar counts of each section; the outro's last bar is the closing hit.
struct Arrangement {
    int intro;
    int groove;
    int breakdown;
    int outro;

    int bars() const { return intro + groove + breakdown + outro; }

    Section section(int bar) const {
        if (bar < intro) {
            return Section::Intro;
        }
        if (bar < intro + groove) {
            return Section::Groove;
        }
        if (bar < intro + groove + breakdown) {
            return Section::Break;
        }
        return Section::Outro;
    }

    // Index of the bar inside its section.
    int position(int bar) const {
        switch (section(bar)) {
        case Section::Intro:
            return bar;
        case Section::Groove:
            return bar - intro;
        case Section::Break:
            return bar - intro - groove;
        case Section::Outro:
            return bar - intro - groove - breakdown;
        }
        return 0;
    }

    int length(Section s) const {
        switch (s) {
        case Section::Intro:
            return intro;
        case Section::Groove:
            return groove;
        case Section::Break:
            return breakdown;
        case Section::Outro:
            return outro;
        }
        return 0;
    }

    static Arrangement forBars(int bars) {
        const int fifth = std::max(1, static_cast<int>(std::lround(bars * 0.2)));
        const int outro = std::max(2, fifth);
        return {fifth, bars - 2 * fifth - outro, fifth, outro};
    }
};

class Song {
public:
    Song(double seconds, int rate)
        : rate_(rate)
        , frames_(static_cast<std::size_t>(std::llround(seconds * rate)))
        , drums_(frames_)
        , bass_(frames_)
        , keys_(frames_)
        , lead_(frames_)
        , random_(kSeed)
        , arrangement_(Arrangement::forBars(static_cast<int>(seconds / kBarSeconds))) {}

    // Interleaved stereo, peak at kPeakDbfs.
    std::vector<float> render() {
        for (int bar = 0; bar < arrangement_.bars(); ++bar) {
            composeBar(bar);
        }
        pingPongDelay(lead_, 3.0 * kStepSeconds, 0.38, 0.32);
        return master();
    }

private:
    std::size_t frameAt(double seconds) const {
        return static_cast<std::size_t>(std::llround(seconds * rate_));
    }

    std::size_t framesFor(double seconds) const {
        return static_cast<std::size_t>(std::ceil(seconds * rate_));
    }

    double stepTime(int bar, int step) const {
        const double swing = (step % 2 == 1) ? kSwing * kStepSeconds : 0.0;
        return bar * kBarSeconds + step * kStepSeconds + swing;
    }

    void composeBar(int bar) {
        const Section section = arrangement_.section(bar);
        const int pos = arrangement_.position(bar);
        const int length = arrangement_.length(section);
        const Chord& chord = kProgression[static_cast<std::size_t>(bar % 4)];
        const bool finalBar = bar == arrangement_.bars() - 1;

        if (finalBar) {
            closingHit(bar);
            return;
        }
        switch (section) {
        case Section::Intro:
            introBar(bar, pos, length, chord);
            break;
        case Section::Groove:
            grooveBar(bar, pos, chord, 1.0);
            break;
        case Section::Break:
            breakBar(bar, pos, length, chord);
            break;
        case Section::Outro: {
            // Thins out towards the closing hit.
            const double fade = 1.0 - 0.35 * pos / std::max(1, length - 1);
            grooveBar(bar, pos, chord, fade);
            break;
        }
        }
    }

    void introBar(int bar, int pos, int length, const Chord& chord) {
        const double swell = 0.6 + 0.4 * pos / std::max(1, length - 1);
        padChord(bar, chord, 1.0 * swell);
        for (int step = 2; step < kStepsPerBar; step += 4) {
            hat(stepTime(bar, step), 0.35 * swell, false);
        }
        if (pos >= length / 2) {
            for (int step = 0; step < kStepsPerBar; step += 4) {
                kick(stepTime(bar, step), 0.85);
            }
            bassNote(bar * kBarSeconds, kBarSeconds * 0.95, chord.bassRoot, 0.5);
        }
        if (pos == length - 1) {
            snare(stepTime(bar, 12), 0.6);
            snare(stepTime(bar, 14), 0.35);
            snare(stepTime(bar, 15), 0.5);
        }
    }

    void grooveBar(int bar, int pos, const Chord& chord, double level) {
        if (pos == 0) {
            crash(stepTime(bar, 0), 0.5 * level);
        }
        for (int step = 0; step < kStepsPerBar; step += 4) {
            kick(stepTime(bar, step), level);
        }
        if (pos % 4 == 3) {
            kick(stepTime(bar, 14), 0.6 * level);
        }
        snare(stepTime(bar, 4), 0.8 * level);
        snare(stepTime(bar, 12), 0.8 * level);
        if (pos % 2 == 1) {
            snare(stepTime(bar, 15), 0.18 * level);
        }
        for (int step = 0; step < kStepsPerBar; ++step) {
            if (step % 4 == 2 && pos % 2 == 1) {
                hat(stepTime(bar, step), 0.45 * level, true);
            } else {
                const double accent = step % 4 == 2 ? 0.55 : (step % 2 == 0 ? 0.35 : 0.2);
                hat(stepTime(bar, step), accent * level, false);
            }
        }
        for (const Step& n : kBassGroove) {
            bassNote(stepTime(bar, n.step), n.length * kStepSeconds * 0.9, chord.bassRoot + n.pitch,
                     0.85 * level);
        }
        padChord(bar, chord, 0.25 * level);
        for (const int step : {2, 7, 10}) {
            stabChord(stepTime(bar, step), chord, 0.8 * level);
        }
        // The outro leaves the melody out so the ending breathes.
        if (level >= 1.0) {
            leadBar(bar, pos, 1.0);
        }
    }

    void breakBar(int bar, int pos, int length, const Chord& chord) {
        padChord(bar, chord, 1.1);
        bassNote(bar * kBarSeconds, kBarSeconds * 0.95, chord.bassRoot, 0.45);
        leadBar(bar, pos, 0.75);
        if (pos == length - 1) {
            // Snare roll into the outro: eighths, then sixteenths, rising.
            for (int step = 0; step < kStepsPerBar; ++step) {
                if (step >= 8 || step % 2 == 0) {
                    snare(bar * kBarSeconds + step * kStepSeconds,
                          0.15 + 0.6 * step / (kStepsPerBar - 1.0));
                }
            }
        } else if (pos >= length / 2) {
            for (int step = 2; step < kStepsPerBar; step += 4) {
                hat(stepTime(bar, step), 0.25, false);
            }
        }
    }

    void closingHit(int bar) {
        const double t = bar * kBarSeconds;
        const Chord& home = kProgression[0];
        kick(t, 1.0);
        crash(t, 0.6);
        bassNote(t, kBarSeconds * 0.8, home.bassRoot, 0.9);
        padChord(bar, home, 1.0);
        lead(t, kBarSeconds * 0.5, 69, 0.8);
        lead(t, kBarSeconds * 0.5, 76, 0.5);
    }

    void leadBar(int bar, int pos, double level) {
        const Phrase& phrase = (pos / 4) % 2 == 0 ? kLeadA : kLeadB;
        for (const Step& n : phrase[static_cast<std::size_t>(bar % 4)]) {
            lead(stepTime(bar, n.step), n.length * kStepSeconds * 0.85, n.pitch, level);
        }
    }

    void padChord(int bar, const Chord& chord, double level) {
        for (const int note : chord.voicing) {
            pad(bar * kBarSeconds, kBarSeconds, note, level);
        }
    }

    void stabChord(double start, const Chord& chord, double level) {
        constexpr std::array<double, 3> spread{-0.45, 0.0, 0.45};
        for (std::size_t i = 0; i < chord.voicing.size(); ++i) {
            stab(start, chord.voicing[i] + 12, level, spread[i]);
        }
    }

    // Sine whose pitch falls from 160 Hz to 50 Hz, softly saturated, plus a noise click.
    void kick(double start, double velocity) {
        constexpr double length = 0.45;
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(length);
        double phase = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double freq = 50.0 + 110.0 * std::exp(-t / 0.035);
            phase += freq / rate_;
            const double tail = std::min(1.0, (length - t) / 0.05);
            const double body = std::tanh(1.6 * std::sin(kTwoPi * phase)) * std::exp(-t / 0.22);
            const double click = random_.bipolar() * std::exp(-t / 0.0015);
            drums_.add(first + i, 0.8 * velocity * (body * tail + 0.35 * click), panGains(0.0));
        }
    }

    // Two tuned sines for the shell and band-passed noise for the wires.
    void snare(double start, double velocity) {
        constexpr double length = 0.35;
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(length);
        Svf wires;
        wires.tune(3200.0, 0.7, rate_);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double tone =
                (0.7 * std::sin(kTwoPi * 185.0 * t) + 0.3 * std::sin(kTwoPi * 330.0 * t)) *
                std::exp(-t / 0.05);
            const Svf::Out f = wires.process(random_.bipolar());
            const double noise = (f.band + 0.4 * f.high) * std::exp(-t / 0.11);
            const double tail = std::min(1.0, (length - t) / 0.03);
            drums_.add(first + i, 0.55 * velocity * (0.6 * tone + noise) * tail, panGains(0.05));
        }
    }

    void hat(double start, double velocity, bool open) {
        const double decay = open ? 0.16 : 0.03;
        const double length = decay * 6.0;
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(length);
        Svf stage1;
        Svf stage2;
        stage1.tune(7500.0, 0.7, rate_);
        stage2.tune(7500.0, 0.7, rate_);
        const Pan pan = panGains(0.3);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double noise = stage2.process(stage1.process(random_.bipolar()).high).high;
            drums_.add(first + i, 0.3 * velocity * noise * std::exp(-t / decay), pan);
        }
    }

    // Independent noise per side makes the cymbal the widest thing in the mix.
    void crash(double start, double velocity) {
        constexpr double length = 2.0;
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(length);
        Svf left;
        Svf right;
        left.tune(5000.0, 0.7, rate_);
        right.tune(5000.0, 0.7, rate_);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double env =
                0.22 * velocity * std::exp(-t / 0.55) * std::min(1.0, (length - t) / 0.2);
            drums_.add(first + i, env * left.process(random_.bipolar()).high,
                       env * right.process(random_.bipolar()).high);
        }
    }

    // Saw plus a sine at the fundamental for weight, through a resonant low-pass whose cutoff
    // drops after the attack: the pluck of a synth bass.
    void bassNote(double start, double gate, int note, double velocity) {
        constexpr double release = 0.04;
        const double freq = midiHz(note);
        const double dt = freq / rate_;
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(gate + release);
        Svf filter;
        double phase = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double saw = 2.0 * phase - 1.0 - polyBlep(phase, dt);
            const double sub = std::sin(kTwoPi * phase);
            phase += dt;
            if (phase >= 1.0) {
                phase -= 1.0;
            }
            filter.tune(110.0 + 650.0 * velocity * std::exp(-t / 0.09), 1.2, rate_);
            const double body = 0.7 + 0.3 * std::exp(-t / 0.2);
            const double env = gateEnvelope(t, gate, 0.003, release) * body;
            const double out = filter.process(0.55 * saw + 0.6 * sub).low;
            bass_.add(first + i, 0.4 * velocity * env * out, panGains(0.0));
        }
    }

    // Detuned additive voices, one per side: a soft, wide chord bed.
    void pad(double start, double gate, int note, double level) {
        constexpr double attack = 0.35;
        constexpr double release = 0.5;
        constexpr int harmonics = 6;
        constexpr double detune = 0.0035;
        const double freq = midiHz(note);
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(gate + release);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            double l = 0.0;
            double r = 0.0;
            for (int k = 1; k <= harmonics; ++k) {
                if (k * freq >= 0.45 * rate_) {
                    break;
                }
                const double amp = 1.0 / std::pow(k, 1.6);
                l += amp * std::sin(kTwoPi * k * freq * (1.0 - detune) * t);
                r += amp * std::sin(kTwoPi * k * freq * (1.0 + detune) * t + 0.7 * k);
            }
            const double env = 0.07 * level * gateEnvelope(t, gate, attack, release);
            keys_.add(first + i, env * (0.8 * l + 0.2 * r), env * (0.2 * l + 0.8 * r));
        }
    }

    // Short, bright chord hit: additive saw-like partials with a fast decay.
    void stab(double start, int note, double level, double position) {
        constexpr double length = 0.25;
        constexpr int harmonics = 8;
        const double freq = midiHz(note);
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(length);
        const Pan pan = panGains(position);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            double s = 0.0;
            for (int k = 1; k <= harmonics; ++k) {
                if (k * freq >= 0.45 * rate_) {
                    break;
                }
                // Upper partials die first, so the hit darkens as it fades.
                s += std::sin(kTwoPi * k * freq * t) * std::exp(-t * (8.0 + 6.0 * k)) / k;
            }
            const double env = std::min(1.0, t / 0.002) * std::min(1.0, (length - t) / 0.02);
            keys_.add(first + i, 0.07 * level * env * s, pan);
        }
    }

    // Two-operator FM with a decaying index: an electric-piano-like lead with a bell at 4x.
    void lead(double start, double gate, int note, double level) {
        constexpr double release = 0.25;
        const double freq = midiHz(note);
        const std::size_t first = frameAt(start);
        const std::size_t n = framesFor(gate + release);
        const Pan pan = panGains(-0.2);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_;
            const double index = 0.4 + 2.0 * std::exp(-t / 0.15);
            const double vibrato = 0.002 * std::sin(kTwoPi * 5.0 * t) * std::min(1.0, t / 0.4);
            const double phase = kTwoPi * freq * t * (1.0 + vibrato);
            double s = std::sin(phase + index * std::sin(phase));
            if (4.0 * freq < 0.45 * rate_) {
                s += 0.2 * std::sin(4.0 * phase) * std::exp(-t / 0.05);
            }
            const double env = gateEnvelope(t, gate, 0.004, release) * std::exp(-t / 0.9);
            lead_.add(first + i, 0.14 * level * env * s, pan);
        }
    }

    // Dotted-eighth echo bouncing between the sides, darker at every repeat.
    void pingPongDelay(StereoBus& bus, double delaySeconds, double feedback, double wet) const {
        const std::size_t length = frameAt(delaySeconds);
        std::vector<double> left(length);
        std::vector<double> right(length);
        const double damp = std::exp(-kTwoPi * 3500.0 / rate_);
        double toneL = 0.0;
        double toneR = 0.0;
        std::size_t pos = 0;
        for (std::size_t i = 0; i < bus.frames(); ++i) {
            const double outL = left[pos];
            const double outR = right[pos];
            toneL = outL + damp * (toneL - outL);
            toneR = outR + damp * (toneR - outR);
            left[pos] = 0.5 * (bus.left[i] + bus.right[i]) + feedback * toneR;
            right[pos] = feedback * toneL;
            bus.left[i] += static_cast<float>(wet * outL);
            bus.right[i] += static_cast<float>(wet * outR);
            pos = pos + 1 == length ? 0 : pos + 1;
        }
    }

    std::vector<float> master() const {
        std::vector<float> out(2 * frames_);
        float peak = 0.0F;
        for (std::size_t i = 0; i < frames_; ++i) {
            out[2 * i] = drums_.left[i] + bass_.left[i] + keys_.left[i] + lead_.left[i];
            out[2 * i + 1] = drums_.right[i] + bass_.right[i] + keys_.right[i] + lead_.right[i];
            peak = std::max({peak, std::abs(out[2 * i]), std::abs(out[2 * i + 1])});
        }
        const double target = std::pow(10.0, kPeakDbfs / 20.0);
        const double gain = peak > 0.0F ? target / peak : 0.0;
        // Short fades at both ends so the file never starts or stops on a step.
        const std::size_t fade = std::min(frames_ / 2, framesFor(0.03));
        for (std::size_t i = 0; i < frames_; ++i) {
            double g = gain;
            if (i < fade) {
                g *= static_cast<double>(i) / fade;
            } else if (frames_ - i <= fade) {
                g *= static_cast<double>(frames_ - 1 - i) / fade;
            }
            out[2 * i] = static_cast<float>(out[2 * i] * g);
            out[2 * i + 1] = static_cast<float>(out[2 * i + 1] * g);
        }
        return out;
    }

    int rate_;
    std::size_t frames_;
    StereoBus drums_;
    StereoBus bass_;
    StereoBus keys_;
    StereoBus lead_;
    Random random_;
    Arrangement arrangement_;
};

// 16-bit with triangular dither, seeded like the rest so the file is byte-for-byte repeatable.
std::vector<std::int16_t> toPcm16(const std::vector<float>& samples) {
    Random dither(kSeed ^ 0xD17ULL);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double tpdf = 0.5 * (dither.bipolar() + dither.bipolar());
        const double v = std::round(samples[i] * 32767.0 + tpdf);
        pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return pcm;
}

void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
}

std::string wavBytes(const std::vector<std::int16_t>& pcm, int rate) {
    constexpr std::uint32_t channels = 2;
    constexpr std::uint32_t bytesPerSample = 2;
    const auto dataSize = static_cast<std::uint32_t>(pcm.size() * bytesPerSample);
    std::string out;
    out.reserve(44 + dataSize);
    out += "RIFF";
    putLe(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, channels, 2);
    putLe(out, static_cast<std::uint32_t>(rate), 4);
    putLe(out, static_cast<std::uint32_t>(rate) * channels * bytesPerSample, 4);
    putLe(out, channels * bytesPerSample, 2);
    putLe(out, 8 * bytesPerSample, 2);
    out += "data";
    putLe(out, dataSize, 4);
    for (const std::int16_t s : pcm) {
        putLe(out, static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes next to the target and renames, so a failed or interrupted run never leaves a
// truncated file under the final name.
bool writeAtomically(const std::filesystem::path& target, const std::string& bytes) {
    std::filesystem::path part = target;
    part += ".part";
    FilePtr file(std::fopen(part.c_str(), "wb"));
    if (!file) {
        std::fprintf(stderr, "tonewell-demo-song: cannot create %s: %s\n", part.c_str(),
                     std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "tonewell-demo-song: cannot write %s: %s\n", part.c_str(),
                     std::strerror(written ? errno : writeErrno));
        std::filesystem::remove(part);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::fprintf(stderr, "tonewell-demo-song: cannot rename %s to %s: %s\n", part.c_str(),
                     target.c_str(), ec.message().c_str());
        std::filesystem::remove(part);
        return false;
    }
    return true;
}

struct Options {
    std::filesystem::path output;
    double seconds = kDefaultSeconds;
    int rate = kDefaultRate;
};

template <typename T> std::optional<T> parseNumber(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tonewell-demo-song OUT.wav [--seconds N] [--rate HZ]\n"
                 "Writes the demo song as 16-bit stereo PCM WAV.\n"
                 "  --seconds N  length in seconds, %g..%g (default %g)\n"
                 "  --rate HZ    sample rate, %d..%d (default %d)\n",
                 kMinSeconds, kMaxSeconds, kDefaultSeconds, kMinRate, kMaxRate, kDefaultRate);
}

enum class Parsed { Run, Help, Error };

// Prints its own message on error.
Parsed parseArguments(int argc, char** argv, Options& options) {
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return Parsed::Help;
        }
        if (arg == "--seconds" || arg == "--rate") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tonewell-demo-song: %s needs a value\n", argv[i]);
                return Parsed::Error;
            }
            const std::string_view value = argv[++i];
            if (arg == "--seconds") {
                const auto seconds = parseNumber<double>(value);
                if (!seconds || !(*seconds >= kMinSeconds && *seconds <= kMaxSeconds)) {
                    std::fprintf(stderr,
                                 "tonewell-demo-song: --seconds must be a number from %g to %g, "
                                 "got '%s'\n",
                                 kMinSeconds, kMaxSeconds, argv[i]);
                    return Parsed::Error;
                }
                options.seconds = *seconds;
            } else {
                const auto rate = parseNumber<int>(value);
                if (!rate || *rate < kMinRate || *rate > kMaxRate) {
                    std::fprintf(stderr,
                                 "tonewell-demo-song: --rate must be an integer from %d to %d, "
                                 "got '%s'\n",
                                 kMinRate, kMaxRate, argv[i]);
                    return Parsed::Error;
                }
                options.rate = *rate;
            }
            continue;
        }
        if (arg.starts_with("-") && arg.size() > 1) {
            std::fprintf(stderr, "tonewell-demo-song: unknown option %s\n", argv[i]);
            return Parsed::Error;
        }
        if (haveOutput) {
            std::fprintf(stderr, "tonewell-demo-song: only one output file, got %s too\n", argv[i]);
            return Parsed::Error;
        }
        options.output = argv[i];
        haveOutput = true;
    }
    if (!haveOutput) {
        std::fprintf(stderr, "tonewell-demo-song: missing output file\n");
        printUsage(stderr);
        return Parsed::Error;
    }
    return Parsed::Run;
}

} // namespace
} // namespace tonewell::demo

int main(int argc, char** argv) {
    using namespace tonewell::demo;
    Options options;
    switch (parseArguments(argc, argv, options)) {
    case Parsed::Run:
        break;
    case Parsed::Help:
        return 0;
    case Parsed::Error:
        return 2;
    }
    Song song(options.seconds, options.rate);
    const std::string bytes = wavBytes(toPcm16(song.render()), options.rate);
    return writeAtomically(options.output, bytes) ? 0 : 1;
}
