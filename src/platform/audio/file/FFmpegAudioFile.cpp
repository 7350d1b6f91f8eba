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

/// FFmpeg reports damaged data at error level on stderr; callers learn what matters through
/// AudioError instead.
void quietFFmpegLog() {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
}

int64_t timestampOf(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

bool isLossless(AVCodecID id) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
           !(descriptor->props & AV_CODEC_PROP_LOSSY);
}

} // namespace

std::unique_ptr<FFmpegAudioFile> FFmpegAudioFile::open(const std::string& path, AudioError* error) {
    quietFFmpegLog();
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

AudioError FFmpegAudioFile::fail(AudioError::Code code, std::string description) const {
    return AudioError{code, path_, std::move(description)};
}

AudioError FFmpegAudioFile::openDecoder() {
    ffmpeg::Dictionary options;
    // A local file only: playlist-like containers must not pull in other protocols.
    options.set("protocol_whitelist", "file");
    AVFormatContext* container = nullptr;
    // The "file:" prefix keeps a name such as "a:b.mp3" from being taken for a protocol.
    int result = avformat_open_input(&container, ("file:" + path_).c_str(), nullptr, options.get());
    if (result < 0) {
        if (result == AVERROR(ENOENT)) {
            return fail(Code::NotFound, "No such file: " + path_);
        }
        if (result == AVERROR(EACCES) || result == AVERROR(EPERM) || result == AVERROR(EIO)) {
            return fail(Code::Unreadable,
                        "Cannot read " + path_ + ": " + ffmpeg::errorText(result));
        }
        return fail(Code::NotAudio, "Not a recognised audio file: " + path_);
    }
    container_.reset(container);

    result = avformat_find_stream_info(container, nullptr);
    if (result < 0) {
        return fail(Code::NotAudio,
                    "Cannot read the streams of " + path_ + ": " + ffmpeg::errorText(result));
    }
    const int index = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        return fail(Code::NotAudio, "No audio stream in " + path_);
    }
    stream_ = container->streams[index];
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        container->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const AVCodecParameters* parameters = stream_->codecpar;
    const std::string codecName = avcodec_get_name(parameters->codec_id);
    if (!avcodec_find_decoder(parameters->codec_id)) {
        return fail(Code::Unsupported, "Unsupported audio codec \"" + codecName + "\" in " + path_);
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) {
        return fail(Code::Decode, "Out of memory opening " + path_);
    }
    codec_ = makeDecoder(&result);
    if (!codec_) {
        return fail(Code::Unsupported, "Cannot decode the \"" + codecName + "\" audio in " + path_ +
                                           ": " + ffmpeg::errorText(result));
    }
    return {};
}

ffmpeg::CodecContextPtr FFmpegAudioFile::makeDecoder(int* result) const {
    const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
    ffmpeg::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    *result = avcodec_parameters_to_context(codec.get(), stream_->codecpar);
    if (*result >= 0) {
        // Trimming encoder delay and padding works in packet time.
        codec->pkt_timebase = stream_->time_base;
        *result = avcodec_open2(codec.get(), decoder, nullptr);
    }
    return *result >= 0 ? std::move(codec) : nullptr;
}

AudioError FFmpegAudioFile::start() {
    const AVCodecParameters* parameters = stream_->codecpar;
    if (!decodeNext()) {
        if (packetsSeen_ > 0) {
            return fail(Code::Decode, "The audio in " + path_ + " cannot be decoded");
        }
        // No packets at all, such as a WAV header without data: a valid, empty file.
        if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
            return fail(Code::NotAudio, "No audio in " + path_);
        }
        sampleRate_ = parameters->sample_rate;
        channels_ = parameters->ch_layout.nb_channels;
        format_ = AudioFormat{double(sampleRate_), channels_};
        return {};
    }

    sampleRate_ = frame_->sample_rate > 0 ? frame_->sample_rate : parameters->sample_rate;
    channels_ = frame_->ch_layout.nb_channels;
    if (sampleRate_ <= 0 || channels_ <= 0) {
        return fail(Code::NotAudio, "No audio in " + path_);
    }
    const auto sampleFormat = static_cast<AVSampleFormat>(frame_->format);
    if (!ffmpeg::isConvertible(sampleFormat)) {
        const char* name = av_get_sample_fmt_name(sampleFormat);
        return fail(Code::Unsupported, std::string("Unsupported sample format \"") +
                                           (name ? name : "?") + "\" in " + path_);
    }
    format_ = AudioFormat{double(sampleRate_), channels_};
    originPts_ = frame_->best_effort_timestamp;
    preroll_ = isLossless(parameters->codec_id)
                   ? 0
                   : std::max<int64_t>(parameters->seek_preroll, sampleRate_ / 5);

    // A duration the container states is checked against the decoded end, which is shorter
    // where the decoder trims padding or the file was cut, and longer where the container asks
    // for padding to be dropped. A duration FFmpeg estimated from timestamps is replaced by the
    // decoded end; one guessed from the bitrate is no help at all.
    const AVDurationEstimationMethod method = container_->duration_estimation_method;
    const std::optional<int64_t> expected =
        method == AVFMT_DURATION_FROM_BITRATE ? std::nullopt : containerLength();
    const std::optional<int64_t> end = expected ? decodedEnd(*expected) : std::nullopt;
    if (end) {
        length_ = method == AVFMT_DURATION_FROM_STREAM ? std::min(*expected, *end) : *end;
    } else if (!countFrames()) {
        return fail(Code::Unreadable, "Cannot seek in " + path_);
    }
    if (!seekDemuxer(0)) {
        return fail(Code::Unreadable, "Cannot seek in " + path_);
    }
    return {};
}

bool FFmpegAudioFile::decodeNext() {
    while (!ended_) {
        if (decodeErrors_ > kMaxDecodeErrors) {
            failure_ = fail(Code::Decode, "The audio in " + path_ + " is too damaged to decode");
            ended_ = true;
            break;
        }
        const int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == 0) {
            decodeErrors_ = 0;
            if (frame_->nb_samples > 0) {
                return true;
            }
            continue;
        }
        if (result == AVERROR_EOF || (drained_ && result == AVERROR(EAGAIN))) {
            ended_ = true;
            break;
        }
        if (result != AVERROR(EAGAIN)) {
            // A damaged frame is skipped like a damaged packet.
            ++decodeErrors_;
            continue;
        }
        feedPacket();
    }
    return false;
}

void FFmpegAudioFile::feedPacket() {
    for (int readErrors = 0;;) {
        const int result = av_read_frame(container_.get(), packet_.get());
        if (result < 0) {
            const bool atEnd = result == AVERROR_EOF || avio_feof(container_->pb);
            if (!atEnd && ++readErrors <= kMaxReadErrors) {
                continue;
            }
            if (!atEnd) {
                failure_ = fail(Code::Decode,
                                "Reading " + path_ + " failed: " + ffmpeg::errorText(result));
            }
            // Let the decoder hand out what it still holds.
            avcodec_send_packet(codec_.get(), nullptr);
            drained_ = true;
            return;
        }
        ffmpeg::PacketRef unref(packet_.get());
        if (packet_->stream_index != stream_->index) {
            continue;
        }
        if (++packetsSeen_ == 1) {
            firstPacketPts_ = timestampOf(*packet_);
        }
        // A damaged packet is dropped; decoding resumes with the next one.
        if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) {
            ++decodeErrors_;
        }
        return;
    }
}

void FFmpegAudioFile::resetDecoder() {
    avcodec_flush_buffers(codec_.get());
    drained_ = false;
    ended_ = false;
    decodeErrors_ = 0;
    failure_ = {};
    leftoverFrames_ = 0;
    leftoverRead_ = 0;
}

int64_t FFmpegAudioFile::firstPts() const {
    if (firstPacketPts_ != AV_NOPTS_VALUE) {
        return firstPacketPts_;
    }
    return stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
}

bool FFmpegAudioFile::restart() {
    const int64_t pts = firstPts();
    if (av_seek_frame(container_.get(), stream_->index, pts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(container_.get(), stream_->index, INT64_MIN, pts, pts, 0) < 0) {
        return false;
    }
    resetDecoder();
    // Some decoders (AC-3) keep overlap state through a flush. From the start only a new
    // decoder repeats the first pass sample for sample.
    int result = 0;
    if (ffmpeg::CodecContextPtr fresh = makeDecoder(&result)) {
        codec_ = std::move(fresh);
    }
    return true;
}

bool FFmpegAudioFile::seek(int64_t frame) {
    if (frame < 0 || frame > length_) {
        return false;
    }
    if (frame == position_) {
        return true;
    }
    if (frame < position_ || frame - position_ > sampleRate_) {
        return seekDemuxer(frame);
    }
    // A short step forward is cheaper to decode than to seek.
    int64_t skip = frame - position_;
    const int64_t kept = std::min(skip, leftoverFrames_ - leftoverRead_);
    leftoverRead_ += kept;
    skip -= kept;
    while (skip > 0 && decodeNext()) {
        if (frame_->nb_samples > skip) {
            keepFrame(static_cast<int>(skip));
            break;
        }
        skip -= frame_->nb_samples;
    }
    position_ = frame;
    return true;
}

bool FFmpegAudioFile::seekDemuxer(int64_t target) {
    const int64_t from = std::max<int64_t>(0, target - preroll_);
    bool fromStart = from == 0 || originPts_ == AV_NOPTS_VALUE;
    bool positioned = false;
    if (!fromStart) {
        positioned =
            av_seek_frame(container_.get(), stream_->index, ptsAt(from), AVSEEK_FLAG_BACKWARD) >= 0;
        fromStart = !positioned;
    }
    if (positioned) {
        resetDecoder();
    } else if (!restart()) {
        return false;
    }
    return discardTo(target, fromStart);
}

bool FFmpegAudioFile::discardTo(int64_t target, bool fromStart) {
    position_ = target;
    if (!decodeNext()) {
        return true;
    }
    std::optional<int64_t> index = indexOf(*frame_);
    if (!fromStart && (!index || *index > target)) {
        // The demuxer landed past the target or lost the timestamps: decode from the start.
        if (!restart()) {
            return false;
        }
        return discardTo(target, true);
    }
    int64_t at = index.value_or(0);
    while (at + frame_->nb_samples <= target) {
        at += frame_->nb_samples;
        if (!decodeNext()) {
            return true;
        }
    }
    keepFrame(static_cast<int>(std::max<int64_t>(0, target - at)));
    return true;
}

void FFmpegAudioFile::keepFrame(int offset) {
    const int frames = frame_->nb_samples - offset;
    const std::size_t samples = std::size_t(frames) * channels_;
    if (leftover_.size() < samples) {
        leftover_.resize(samples);
    }
    ffmpeg::convertSamples(*frame_, offset, frames, leftover_.data(), channels_);
    leftoverFrames_ = frames;
    leftoverRead_ = 0;
}

int64_t FFmpegAudioFile::read(float* dst, int64_t frames, AudioError* error) {
    if (!dst || frames <= 0) {
        return 0;
    }
    frames = std::min(frames, length_ - position_);
    int64_t done = 0;
    while (done < frames) {
        if (leftoverRead_ < leftoverFrames_) {
            const int64_t count = std::min(leftoverFrames_ - leftoverRead_, frames - done);
            std::memcpy(dst + done * channels_, leftover_.data() + leftoverRead_ * channels_,
                        std::size_t(count * channels_) * sizeof(float));
            leftoverRead_ += count;
            done += count;
            continue;
        }
        if (!decodeNext()) {
            break;
        }
        const int count = frame_->nb_samples;
        if (count <= frames - done) {
            ffmpeg::convertSamples(*frame_, 0, count, dst + done * channels_, channels_);
            done += count;
        } else {
            keepFrame(0);
        }
    }
    position_ += done;
    if (done < frames && failure_ && error) {
        *error = failure_;
    }
    return done;
}

std::optional<int64_t> FFmpegAudioFile::containerLength() const {
    int64_t endPts = 0;
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        endPts = start + stream_->duration;
    } else if (container_->duration != AV_NOPTS_VALUE && container_->duration > 0) {
        const int64_t start = container_->start_time != AV_NOPTS_VALUE ? container_->start_time : 0;
        endPts = av_rescale_q(start + container_->duration, AV_TIME_BASE_Q, stream_->time_base);
    } else {
        return std::nullopt;
    }
    const int64_t origin = originPts_ != AV_NOPTS_VALUE ? originPts_ : 0;
    const int64_t frames = av_rescale_q(endPts - origin, stream_->time_base, {1, sampleRate_});
    return frames > 0 ? std::optional(frames) : std::nullopt;
}

std::optional<int64_t> FFmpegAudioFile::decodedEnd(int64_t expected) {
    if (originPts_ == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    const int64_t from = std::max<int64_t>(0, expected - sampleRate_ - preroll_);
    const int64_t pts = from == 0 ? firstPts() : ptsAt(from);
    if (av_seek_frame(container_.get(), stream_->index, pts, AVSEEK_FLAG_BACKWARD) < 0) {
        return std::nullopt;
    }
    resetDecoder();
    std::optional<int64_t> end;
    while (decodeNext()) {
        // Frames without a timestamp follow on from the one before.
        const std::optional<int64_t> index = indexOf(*frame_);
        if (!index && !end) {
            return std::nullopt;
        }
        end = index.value_or(*end) + frame_->nb_samples;
    }
    return end;
}

bool FFmpegAudioFile::countFrames() {
    if (!restart()) {
        return false;
    }
    marks_.clear();
    int64_t total = 0;
    bool sized = true;
    for (int readErrors = 0;;) {
        const int result = av_read_frame(container_.get(), packet_.get());
        if (result < 0) {
            if (result == AVERROR_EOF || avio_feof(container_->pb) ||
                ++readErrors > kMaxReadErrors) {
                break;
            }
            continue;
        }
        ffmpeg::PacketRef unref(packet_.get());
        if (packet_->stream_index != stream_->index) {
            continue;
        }
        readErrors = 0;
        const int64_t pts = timestampOf(*packet_);
        if (pts != AV_NOPTS_VALUE && (marks_.empty() || pts > marks_.back().pts)) {
            marks_.push_back({pts, total});
        }
        int64_t frames = av_get_audio_frame_duration2(stream_->codecpar, packet_->size);
        if (frames <= 0 && packet_->duration > 0) {
            frames = av_rescale_q(packet_->duration, stream_->time_base, {1, sampleRate_});
        }
        sized = sized && frames > 0;
        total += frames;
    }
    if (!sized) {
        // Some packets do not tell their length: only decoding them does.
        marks_.clear();
        if (!restart()) {
            return false;
        }
        total = 0;
        while (decodeNext()) {
            total += frame_->nb_samples;
        }
    }
    originMarkedFrame_ =
        marks_.empty() || originPts_ == AV_NOPTS_VALUE ? 0 : markedFrameAt(originPts_);
    length_ = std::max<int64_t>(0, total - originMarkedFrame_);
    return true;
}

int64_t FFmpegAudioFile::markedFrameAt(int64_t pts) const {
    auto next = std::upper_bound(marks_.begin(), marks_.end(), pts,
                                 [](int64_t p, const PacketMark& mark) { return p < mark.pts; });
    const PacketMark& mark = next == marks_.begin() ? *next : *std::prev(next);
    return mark.frame + av_rescale_q(pts - mark.pts, stream_->time_base, {1, sampleRate_});
}

std::optional<int64_t> FFmpegAudioFile::indexOf(const AVFrame& frame) const {
    const int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || originPts_ == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    if (!marks_.empty()) {
        return markedFrameAt(pts) - originMarkedFrame_;
    }
    return av_rescale_q(pts - originPts_, stream_->time_base, {1, sampleRate_});
}

int64_t FFmpegAudioFile::ptsAt(int64_t index) const {
    if (!marks_.empty()) {
        const int64_t frame = index + originMarkedFrame_;
        auto next =
            std::upper_bound(marks_.begin(), marks_.end(), frame,
                             [](int64_t f, const PacketMark& mark) { return f < mark.frame; });
        const PacketMark& mark = next == marks_.begin() ? *next : *std::prev(next);
        return mark.pts + av_rescale_q(frame - mark.frame, {1, sampleRate_}, stream_->time_base);
    }
    const int64_t origin = originPts_ != AV_NOPTS_VALUE ? originPts_ : 0;
    return origin + av_rescale_q(index, {1, sampleRate_}, stream_->time_base);
}

} // namespace tonewell
