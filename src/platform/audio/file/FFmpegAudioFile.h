#pragma once

#include "platform/audio/file/AudioFile.h"
#include "platform/audio/file/FFmpegHandles.h"

#include <optional>
#include <vector>

namespace tonewell {

/// AudioFile on libavformat/libavcodec. Frame indices count decoded frames from the first one
/// the decoder delivers (after any encoder delay FFmpeg trims), so a read after seek(n) matches a
/// read that reached frame n from the start. The first decoded frame fixes the processing
/// format: a stream that changes channel count later is mapped onto it, one that changes sample
/// rate plays at the first rate.
class FFmpegAudioFile final : public AudioFile {
public:
    /// Probes `path`, which must be an existing, non-empty regular file.
    static std::unique_ptr<FFmpegAudioFile> open(const std::string& path, AudioError* error);

    const std::string& path() const override { return m_path; }
    AudioFormat processingFormat() const override { return m_format; }
    int64_t length() const override { return m_length; }
    bool seek(int64_t frame) override;
    int64_t read(float* dst, int64_t frames, AudioError* error = nullptr) override;

private:
    /// Where a packet starts, for streams whose length had to be counted. Raw streams time
    /// their packets with rounded durations (raw AC-3 drifts about 10 ms a minute), so frame
    /// positions there come from the packets' own frame counts.
    struct PacketMark {
        int64_t pts;
        int64_t frame; ///< frames before this packet, from the first packet on
    };

    explicit FFmpegAudioFile(std::string path)
        : m_path(std::move(path)) {}

    AudioError openDecoder();
    ffmpeg::CodecContextPtr makeDecoder(int* result) const;
    AudioError start();
    AudioError fail(AudioError::Code code, std::string description) const;

    /// Decodes the next frame into m_frame; false at the end of the stream (m_failure tells why
    /// when it ended early).
    bool decodeNext();
    void feedPacket();
    void resetDecoder();
    /// Moves the demuxer to the first packet, with a new decoder.
    bool restart();
    /// Positions the demuxer and decoder so that the next read starts at `target`.
    bool seekDemuxer(int64_t target);
    /// Decodes up to `target` from a freshly positioned decoder, keeping the rest of the frame
    /// that holds it.
    bool discardTo(int64_t target, bool fromStart);
    /// Keeps m_frame from frame `offset` on for the next reads.
    void keepFrame(int offset);

    std::optional<int64_t> containerLength() const;
    /// The end of the decoded stream, found by decoding its last second.
    std::optional<int64_t> decodedEnd(int64_t expected);
    /// Counts the stream's frames by reading every packet.
    bool countFrames();

    std::optional<int64_t> indexOf(const AVFrame& frame) const;
    int64_t ptsAt(int64_t index) const;
    int64_t markedFrameAt(int64_t pts) const;
    int64_t firstPts() const;

    std::string m_path;
    ffmpeg::FormatContextPtr m_container;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    AVStream* m_stream = nullptr;

    AudioFormat m_format;
    int m_channels = 0;
    int m_sampleRate = 0;
    int64_t m_length = 0;
    int64_t m_position = 0;
    /// Decoding from here is exact for lossless codecs; lossy ones need this much run-in.
    int64_t m_preroll = 0;

    int64_t m_originPts = AV_NOPTS_VALUE;      ///< timestamp of frame 0
    int64_t m_firstPacketPts = AV_NOPTS_VALUE; ///< where a rewind seeks to
    std::vector<PacketMark> m_marks;
    int64_t m_originMarkedFrame = 0;

    std::vector<float> m_leftover; ///< interleaved frames decoded but not yet read
    int64_t m_leftoverFrames = 0;
    int64_t m_leftoverRead = 0;

    int64_t m_packetsSeen = 0;
    int m_decodeErrors = 0; ///< undecodable packets or frames since the last good frame
    bool m_drained = false; ///< end of stream sent to the decoder
    bool m_ended = false;
    AudioError m_failure;
};

} // namespace tonewell
