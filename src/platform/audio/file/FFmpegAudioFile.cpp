/*
 * Decodes the chosen audio stream of a local file into interleaved floats, with frame-accurate
 * positions and seeking. open() runs openDecoder() and then start(), which decodes the first frame
 * to learn the rate, channels and origin timestamp, and then fixes the length either by decoding
 * the tail (decodedEnd) or by scanning packets (countFrames). Frame indices count from that
 * origin; indexOf and ptsAt convert between timestamps and indices, through the packet marks when
 * countFrames built them. read() drains a leftover buffer holding the unread rest of a decoded
 * frame before calling decodeNext, which pulls packets through feedPacket. Seeks either decode
 * forward or reposition the demuxer with preroll and discard up to the target.
 */
#include "platform/audio/file/FFmpegAudioFile.h"

#include "platform/audio/file/SampleConversion.h"

#include <algorithm>
#include <cstring>

namespace tonewell {
namespace {

using Code = AudioError::Code;

/// Failed packet reads in a row after which the file counts as broken rather than damaged.
constexpr int kMaxReadErrors = 32;
/// Undecodable packets in a row after which decoding gives up (minutes of garbage).
constexpr int kMaxDecodeErrors = 4096;

// Prefers the presentation timestamp and falls back to the decode timestamp; the result is still
// AV_NOPTS_VALUE when the packet carries neither.
int64_t timestampOf(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// An unknown codec id, or one marked both lossless and lossy, counts as lossy, so seeks for it get
// a preroll.
bool isLossless(AVCodecID id) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
           !(descriptor->props & AV_CODEC_PROP_LOSSY);
}

} // namespace

// Returns null on any failure and fills `error` only when it is non-null; start() runs only after
// openDecoder() succeeded.
std::unique_ptr<FFmpegAudioFile> FFmpegAudioFile::open(const std::string& path, AudioError* error) {
    ffmpeg::quietLog();
    std::unique_ptr<FFmpegAudioFile> file(new FFmpegAudioFile(path));
    AudioError failure = file->openDecoder();
    if (!failure) {
        failure = file->start();
    }
    if (failure) {
        if (error) {
            *error = std::move(failure);
        }
        return nullptr;
    }
    return file;
}

// Every error built here carries the file's path.
AudioError FFmpegAudioFile::fail(AudioError::Code code, std::string description) const {
    return AudioError{code, m_path, std::move(description)};
}

AudioError FFmpegAudioFile::openDecoder() {
    ffmpeg::Dictionary options;
    // A local file only: playlist-like containers must not pull in other protocols.
    options.set("protocol_whitelist", "file");
    AVFormatContext* container = nullptr;
    // The "file:" prefix keeps a name such as "a:b.mp3" from being taken for a protocol.
    int result =
        avformat_open_input(&container, ("file:" + m_path).c_str(), nullptr, options.get());
    // Open errors are sorted by cause: a missing file is NotFound, access or I/O errors are
    // Unreadable, anything else is NotAudio.
    if (result < 0) {
        if (result == AVERROR(ENOENT)) {
            return fail(Code::NotFound, "No such file: " + m_path);
        }
        if (result == AVERROR(EACCES) || result == AVERROR(EPERM) || result == AVERROR(EIO)) {
            return fail(Code::Unreadable,
                        "Cannot read " + m_path + ": " + ffmpeg::errorText(result));
        }
        return fail(Code::NotAudio, "Not a recognised audio file: " + m_path);
    }
    // Held before the stream probe, so the context is owned on every later failure return.
    m_container.reset(container);

    result = avformat_find_stream_info(container, nullptr);
    if (result < 0) {
        return fail(Code::NotAudio,
                    "Cannot read the streams of " + m_path + ": " + ffmpeg::errorText(result));
    }
    const int index = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        return fail(Code::NotAudio, "No audio stream in " + m_path);
    }
    m_stream = container->streams[index];
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        // Other streams are discarded so the demuxer can skip their data; feedPacket and
        // countFrames still filter packets by stream index.
        container->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const AVCodecParameters* parameters = m_stream->codecpar;
    const std::string codecName = avcodec_get_name(parameters->codec_id);
    if (!avcodec_find_decoder(parameters->codec_id)) {
        return fail(Code::Unsupported,
                    "Unsupported audio codec \"" + codecName + "\" in " + m_path);
    }
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame) {
        return fail(Code::Decode, "Out of memory opening " + m_path);
    }
    m_codec = makeDecoder(&result);
    if (!m_codec) {
        return fail(Code::Unsupported, "Cannot decode the \"" + codecName + "\" audio in " +
                                           m_path + ": " + ffmpeg::errorText(result));
    }
    return {};
}

// On failure returns null with `result` set to the negative FFmpeg error. restart() also uses it
// and keeps the old context when this fails.
ffmpeg::CodecContextPtr FFmpegAudioFile::makeDecoder(int* result) const {
    const AVCodec* decoder = avcodec_find_decoder(m_stream->codecpar->codec_id);
    ffmpeg::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    *result = avcodec_parameters_to_context(codec.get(), m_stream->codecpar);
    if (*result >= 0) {
        // Trimming encoder delay and padding works in packet time.
        codec->pkt_timebase = m_stream->time_base;
        *result = avcodec_open2(codec.get(), decoder, nullptr);
    }
    return *result >= 0 ? std::move(codec) : nullptr;
}

AudioError FFmpegAudioFile::start() {
    const AVCodecParameters* parameters = m_stream->codecpar;
    // Decodes the first frame into m_frame; its rate, layout and timestamp define the file's
    // format and origin.
    if (!decodeNext()) {
        if (m_packetsSeen > 0) {
            return fail(Code::Decode, "The audio in " + m_path + " cannot be decoded");
        }
        // No packets at all, such as a WAV header without data: a valid, empty file.
        if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
            return fail(Code::NotAudio, "No audio in " + m_path);
        }
        m_sampleRate = parameters->sample_rate;
        m_channels = parameters->ch_layout.nb_channels;
        m_format = AudioFormat{double(m_sampleRate), m_channels};
        return {};
    }

    // The frame's own rate wins; the stream parameters fill in when the decoder leaves it unset.
    m_sampleRate = m_frame->sample_rate > 0 ? m_frame->sample_rate : parameters->sample_rate;
    m_channels = m_frame->ch_layout.nb_channels;
    if (m_sampleRate <= 0 || m_channels <= 0) {
        return fail(Code::NotAudio, "No audio in " + m_path);
    }
    const auto sampleFormat = static_cast<AVSampleFormat>(m_frame->format);
    if (!ffmpeg::isConvertible(sampleFormat)) {
        const char* name = av_get_sample_fmt_name(sampleFormat);
        return fail(Code::Unsupported, std::string("Unsupported sample format \"") +
                                           (name ? name : "?") + "\" in " + m_path);
    }
    m_format = AudioFormat{double(m_sampleRate), m_channels};
    m_originPts = m_frame->best_effort_timestamp;
    // Example: a lossy 44100 Hz stream with seek_preroll 0 gets max(0, 8820) = 8820 frames of
    // warm-up decoded before each demuxer seek target.
    m_preroll = isLossless(parameters->codec_id)
                    ? 0
                    : std::max<int64_t>(parameters->seek_preroll, m_sampleRate / 5);

    // A duration the container states is checked against the decoded end, which is shorter
    // where the decoder trims padding or the file was cut, and longer where the container asks
    // for padding to be dropped. A duration FFmpeg estimated from timestamps is replaced by the
    // decoded end; one guessed from the bitrate is no help at all.
    const AVDurationEstimationMethod method = m_container->duration_estimation_method;
    const std::optional<int64_t> expected =
        method == AVFMT_DURATION_FROM_BITRATE ? std::nullopt : containerLength();
    const std::optional<int64_t> end = expected ? decodedEnd(*expected) : std::nullopt;
    if (end) {
        // Example: a stated stream duration giving 441000 frames against a decoded end of 440000
        // yields 440000; a decoded end of 441500 is capped at 441000. Timestamp-estimated
        // durations take the decoded end as it is.
        m_length = method == AVFMT_DURATION_FROM_STREAM ? std::min(*expected, *end) : *end;
    } else if (!countFrames()) {
        return fail(Code::Unreadable, "Cannot seek in " + m_path);
    }
    // Measuring the length left the demuxer near the end; this returns to frame 0 with the first
    // frame already held in the leftover buffer.
    if (!seekDemuxer(0)) {
        return fail(Code::Unreadable, "Cannot seek in " + m_path);
    }
    return {};
}

// Returns true with a non-empty frame in m_frame, or false once the stream has ended, possibly
// with m_failure set. Frames are received before packets are fed, since the decoder may still hold
// output.
bool FFmpegAudioFile::decodeNext() {
    while (!m_ended) {
        // The count must exceed kMaxDecodeErrors, so 4097 consecutive failures end decoding; any
        // good frame resets it.
        if (m_decodeErrors > kMaxDecodeErrors) {
            m_failure = fail(Code::Decode, "The audio in " + m_path + " is too damaged to decode");
            m_ended = true;
            break;
        }
        const int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (result == 0) {
            m_decodeErrors = 0;
            if (m_frame->nb_samples > 0) {
                return true;
            }
            continue;
        }
        // After the flush packet has been sent, EAGAIN can no longer be answered by feeding, so it
        // also means the end.
        if (result == AVERROR_EOF || (m_drained && result == AVERROR(EAGAIN))) {
            m_ended = true;
            break;
        }
        if (result != AVERROR(EAGAIN)) {
            // A damaged frame is skipped like a damaged packet.
            ++m_decodeErrors;
            continue;
        }
        feedPacket();
    }
    return false;
}

// Sends at most one packet of the chosen stream, or the flush packet at the end. Up to
// kMaxReadErrors failed reads in a row are retried within one call.
void FFmpegAudioFile::feedPacket() {
    for (int readErrors = 0;;) {
        const int result = av_read_frame(m_container.get(), m_packet.get());
        if (result < 0) {
            // avio_feof makes an I/O end count as a normal end even when the error code is not
            // AVERROR_EOF, so no failure is recorded for it.
            const bool atEnd = result == AVERROR_EOF || avio_feof(m_container->pb);
            if (!atEnd && ++readErrors <= kMaxReadErrors) {
                continue;
            }
            if (!atEnd) {
                m_failure = fail(Code::Decode,
                                 "Reading " + m_path + " failed: " + ffmpeg::errorText(result));
            }
            // Let the decoder hand out what it still holds.
            avcodec_send_packet(m_codec.get(), nullptr);
            m_drained = true;
            return;
        }
        ffmpeg::PacketRef unref(m_packet.get());
        if (m_packet->stream_index != m_stream->index) {
            continue;
        }
        // The counter is never reset, so the first packet's timestamp is kept from the first pass
        // and restart() can return to it.
        if (++m_packetsSeen == 1) {
            m_firstPacketPts = timestampOf(*m_packet);
        }
        // A damaged packet is dropped; decoding resumes with the next one.
        if (avcodec_send_packet(m_codec.get(), m_packet.get()) < 0) {
            ++m_decodeErrors;
        }
        return;
    }
}

// Clears only the decoder and leftover state; the demuxer must already have been positioned.
// Clearing m_failure keeps an earlier error from being reported after a seek.
void FFmpegAudioFile::resetDecoder() {
    avcodec_flush_buffers(m_codec.get());
    m_drained = false;
    m_ended = false;
    m_decodeErrors = 0;
    m_failure = {};
    m_leftoverFrames = 0;
    m_leftoverRead = 0;
}

int64_t FFmpegAudioFile::firstPts() const {
    if (m_firstPacketPts != AV_NOPTS_VALUE) {
        return m_firstPacketPts;
    }
    return m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
}

// Seeks back to the first packet, trying avformat_seek_file with an upper bound of that timestamp
// when av_seek_frame fails. A failed fresh decoder still returns true, with the flushed old one
// kept.
bool FFmpegAudioFile::restart() {
    const int64_t pts = firstPts();
    if (av_seek_frame(m_container.get(), m_stream->index, pts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(m_container.get(), m_stream->index, INT64_MIN, pts, pts, 0) < 0) {
        return false;
    }
    resetDecoder();
    // Some decoders (AC-3) keep overlap state through a flush. From the start only a new
    // decoder repeats the first pass sample for sample.
    int result = 0;
    if (ffmpeg::CodecContextPtr fresh = makeDecoder(&result)) {
        m_codec = std::move(fresh);
    }
    return true;
}

bool FFmpegAudioFile::seek(int64_t frame) {
    // The end position m_length itself is a valid target; a read from there returns 0.
    if (frame < 0 || frame > m_length) {
        return false;
    }
    if (frame == m_position) {
        return true;
    }
    // Example at 44100 Hz: moving from 1000 to 30000 decodes 29000 frames forward, while moving to
    // 50000, or anywhere backward, goes through the demuxer.
    if (frame < m_position || frame - m_position > m_sampleRate) {
        return seekDemuxer(frame);
    }
    // A short step forward is cheaper to decode than to seek.
    int64_t skip = frame - m_position;
    const int64_t kept = std::min(skip, m_leftoverFrames - m_leftoverRead);
    m_leftoverRead += kept;
    skip -= kept;
    while (skip > 0 && decodeNext()) {
        // The frame straddles the target, so its tail from offset `skip` becomes the leftover.
        if (m_frame->nb_samples > skip) {
            keepFrame(static_cast<int>(skip));
            break;
        }
        skip -= m_frame->nb_samples;
    }
    // The position is set even when the stream ended before the target was reached.
    m_position = frame;
    return true;
}

bool FFmpegAudioFile::seekDemuxer(int64_t target) {
    // Example: target 100000 with preroll 8820 seeks to ptsAt(91180). A zero start or an unknown
    // origin restarts from the first packet instead.
    const int64_t from = std::max<int64_t>(0, target - m_preroll);
    bool fromStart = from == 0 || m_originPts == AV_NOPTS_VALUE;
    bool positioned = false;
    if (!fromStart) {
        positioned = av_seek_frame(m_container.get(), m_stream->index, ptsAt(from),
                                   AVSEEK_FLAG_BACKWARD) >= 0;
        fromStart = !positioned;
    }
    if (positioned) {
        resetDecoder();
    } else if (!restart()) {
        return false;
    }
    return discardTo(target, fromStart);
}

// Sets m_position to the target even when no frame follows, and returns true at the end of the
// stream. A retry from the start recurses at most once, because that call passes fromStart as
// true.
bool FFmpegAudioFile::discardTo(int64_t target, bool fromStart) {
    m_position = target;
    if (!decodeNext()) {
        return true;
    }
    std::optional<int64_t> index = indexOf(*m_frame);
    if (!fromStart && (!index || *index > target)) {
        // The demuxer landed past the target or lost the timestamps: decode from the start.
        if (!restart()) {
            return false;
        }
        return discardTo(target, true);
    }
    // From the start, a frame without a timestamp is taken as index 0.
    int64_t at = index.value_or(0);
    // Example: 1024-frame frames from index 90112 and target 100000 step nine times to 99328;
    // 99328 + 1024 exceeds the target, so the offset is 672.
    while (at + m_frame->nb_samples <= target) {
        at += m_frame->nb_samples;
        if (!decodeNext()) {
            return true;
        }
    }
    // Clamped for a first frame whose index already lies past the target; then the whole frame is
    // kept.
    keepFrame(static_cast<int>(std::max<int64_t>(0, target - at)));
    return true;
}

// `offset` must be below the frame's sample count. The buffer grows as needed and never shrinks.
void FFmpegAudioFile::keepFrame(int offset) {
    const int frames = m_frame->nb_samples - offset;
    const std::size_t samples = std::size_t(frames) * m_channels;
    if (m_leftover.size() < samples) {
        m_leftover.resize(samples);
    }
    ffmpeg::convertSamples(*m_frame, offset, frames, m_leftover.data(), m_channels);
    m_leftoverFrames = frames;
    m_leftoverRead = 0;
}

// Returns the frames delivered, capped at m_length minus the position so decoded audio past the
// measured length is never returned. `error` is set only on a short read with a recorded failure.
int64_t FFmpegAudioFile::read(float* dst, int64_t frames, AudioError* error) {
    if (!dst || frames <= 0) {
        return 0;
    }
    frames = std::min(frames, m_length - m_position);
    int64_t done = 0;
    while (done < frames) {
        if (m_leftoverRead < m_leftoverFrames) {
            const int64_t count = std::min(m_leftoverFrames - m_leftoverRead, frames - done);
            std::memcpy(dst + done * m_channels, m_leftover.data() + m_leftoverRead * m_channels,
                        std::size_t(count * m_channels) * sizeof(float));
            m_leftoverRead += count;
            done += count;
            continue;
        }
        if (!decodeNext()) {
            break;
        }
        const int count = m_frame->nb_samples;
        // Whole frames that fit go straight into `dst`; a larger one is converted into the
        // leftover buffer and copied from there on the next pass.
        if (count <= frames - done) {
            ffmpeg::convertSamples(*m_frame, 0, count, dst + done * m_channels, m_channels);
            done += count;
        } else {
            keepFrame(0);
        }
    }
    m_position += done;
    if (done < frames && m_failure && error) {
        *error = m_failure;
    }
    return done;
}

// The stream's duration is in its time base; the container's is in AV_TIME_BASE units and is
// rescaled. Example: time base 1/44100, start 0, duration 441000 and origin 0 give 441000 frames.
// A result of zero or less yields nothing.
std::optional<int64_t> FFmpegAudioFile::containerLength() const {
    int64_t endPts = 0;
    if (m_stream->duration != AV_NOPTS_VALUE && m_stream->duration > 0) {
        const int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
        endPts = start + m_stream->duration;
    } else if (m_container->duration != AV_NOPTS_VALUE && m_container->duration > 0) {
        const int64_t start =
            m_container->start_time != AV_NOPTS_VALUE ? m_container->start_time : 0;
        endPts = av_rescale_q(start + m_container->duration, AV_TIME_BASE_Q, m_stream->time_base);
    } else {
        return std::nullopt;
    }
    const int64_t origin = m_originPts != AV_NOPTS_VALUE ? m_originPts : 0;
    const int64_t frames = av_rescale_q(endPts - origin, m_stream->time_base, {1, m_sampleRate});
    return frames > 0 ? std::optional(frames) : std::nullopt;
}

// Decodes from about one second plus preroll before the expected end through to the end. Example:
// expected 441000 at 44100 Hz with preroll 8820 starts at frame 388080.
std::optional<int64_t> FFmpegAudioFile::decodedEnd(int64_t expected) {
    if (m_originPts == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    const int64_t from = std::max<int64_t>(0, expected - m_sampleRate - m_preroll);
    const int64_t pts = from == 0 ? firstPts() : ptsAt(from);
    if (av_seek_frame(m_container.get(), m_stream->index, pts, AVSEEK_FLAG_BACKWARD) < 0) {
        return std::nullopt;
    }
    resetDecoder();
    std::optional<int64_t> end;
    while (decodeNext()) {
        // Frames without a timestamp follow on from the one before.
        const std::optional<int64_t> index = indexOf(*m_frame);
        // Without a first timestamp there is nothing to continue from, so the end cannot be
        // measured.
        if (!index && !end) {
            return std::nullopt;
        }
        end = index.value_or(*end) + m_frame->nb_samples;
    }
    return end;
}

// Sums each packet's length in frames and records a mark linking a timestamp to the running total.
// If any packet gives no length, it decodes the whole stream to count instead.
bool FFmpegAudioFile::countFrames() {
    if (!restart()) {
        return false;
    }
    m_marks.clear();
    int64_t total = 0;
    bool sized = true;
    for (int readErrors = 0;;) {
        const int result = av_read_frame(m_container.get(), m_packet.get());
        if (result < 0) {
            if (result == AVERROR_EOF || avio_feof(m_container->pb) ||
                ++readErrors > kMaxReadErrors) {
                break;
            }
            continue;
        }
        ffmpeg::PacketRef unref(m_packet.get());
        if (m_packet->stream_index != m_stream->index) {
            continue;
        }
        readErrors = 0;
        const int64_t pts = timestampOf(*m_packet);
        // Marks keep strictly rising timestamps, which the binary searches in markedFrameAt and
        // ptsAt rely on.
        if (pts != AV_NOPTS_VALUE && (m_marks.empty() || pts > m_marks.back().pts)) {
            m_marks.push_back({pts, total});
        }
        // The length is taken from the packet size where the codec allows that, and otherwise from
        // the packet duration.
        int64_t frames = av_get_audio_frame_duration2(m_stream->codecpar, m_packet->size);
        if (frames <= 0 && m_packet->duration > 0) {
            frames = av_rescale_q(m_packet->duration, m_stream->time_base, {1, m_sampleRate});
        }
        sized = sized && frames > 0;
        total += frames;
    }
    if (!sized) {
        // Some packets do not tell their length: only decoding them does.
        m_marks.clear();
        if (!restart()) {
            return false;
        }
        total = 0;
        while (decodeNext()) {
            total += m_frame->nb_samples;
        }
    }
    // Subtracting the origin's marked frame makes indices start at 0 with the first decoded frame.
    m_originMarkedFrame =
        m_marks.empty() || m_originPts == AV_NOPTS_VALUE ? 0 : markedFrameAt(m_originPts);
    m_length = std::max<int64_t>(0, total - m_originMarkedFrame);
    return true;
}

// Needs a non-empty mark list. Extends linearly from the last mark at or before `pts`; a timestamp
// before every mark extends backward from the first mark.
int64_t FFmpegAudioFile::markedFrameAt(int64_t pts) const {
    auto next = std::upper_bound(m_marks.begin(), m_marks.end(), pts,
                                 [](int64_t p, const PacketMark& mark) { return p < mark.pts; });
    const PacketMark& mark = next == m_marks.begin() ? *next : *std::prev(next);
    return mark.frame + av_rescale_q(pts - mark.pts, m_stream->time_base, {1, m_sampleRate});
}

// Returns nothing when the frame or the origin has no timestamp; otherwise maps through the marks
// or, without marks, rescales the distance from the origin.
std::optional<int64_t> FFmpegAudioFile::indexOf(const AVFrame& frame) const {
    const int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || m_originPts == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    if (!m_marks.empty()) {
        return markedFrameAt(pts) - m_originMarkedFrame;
    }
    return av_rescale_q(pts - m_originPts, m_stream->time_base, {1, m_sampleRate});
}

// Inverse of indexOf: finds the last mark at or before the index and extends from it by rescaling.
int64_t FFmpegAudioFile::ptsAt(int64_t index) const {
    if (!m_marks.empty()) {
        const int64_t frame = index + m_originMarkedFrame;
        auto next =
            std::upper_bound(m_marks.begin(), m_marks.end(), frame,
                             [](int64_t f, const PacketMark& mark) { return f < mark.frame; });
        const PacketMark& mark = next == m_marks.begin() ? *next : *std::prev(next);
        return mark.pts + av_rescale_q(frame - mark.frame, {1, m_sampleRate}, m_stream->time_base);
    }
    const int64_t origin = m_originPts != AV_NOPTS_VALUE ? m_originPts : 0;
    return origin + av_rescale_q(index, {1, m_sampleRate}, m_stream->time_base);
}

} // namespace tonewell
