#pragma once

namespace tonewell {

/// A PCM stream's layout. Samples are 32-bit float, interleaved, in [-1, 1] at 0 dBFS.
struct AudioFormat {
    double sampleRate = 0; ///< frames per second
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

} // namespace tonewell
