#include "platform/audio/file/AudioFileWriter.h"

#include "platform/audio/file/FFmpegHandles.h"
#include "platform/audio/file/TargetStream.h"
#include "platform/files/OutputTarget.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tonewell {
namespace {

using Code = AudioError::Code;

// Float WAV samples go to the muxer as they lie in memory.
static_assert(std::endian::native == std::endian::little);

/// AVIO's own buffer: it holds the header while the muxer completes it.
constexpr int kIoBufferBytes = 64 * 1024;
/// A WAV write goes to the muxer in packets of at most this size (a packet's size is an int).
constexpr int64_t kMaxPacketBytes = int64_t(1) << 24;
/// 256 kb/s for stereo: beyond what listeners tell apart with AAC, at a fifth of the WAV's size.
constexpr int64_t kAacBitRatePerChannel = 128000;
/// Input frames resampled at a time for the AAC encoder.
constexpr int kResampleChunk = 4096;
/// The WAV format's block size (bytes per frame) is 16 bits wide.
constexpr int kMaxWavChannels = 0xFFFF / int(sizeof(float));

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoWriteBuffer = const uint8_t*;
#else
using IoWriteBuffer = uint8_t*;
#endif

std::string formatText(AudioFormat format) {
    const std::string rate = std::floor(format.sampleRate) == format.sampleRate
                                 ? std::to_string(int64_t(format.sampleRate))
                                 : std::to_string(format.sampleRate);
    return rate + " Hz, " + std::to_string(format.channels) + " channels";
}

int writeToStream(void* opaque, IoWriteBuffer data, int size) {
    const int code = static_cast<TargetStream*>(opaque)->write(data, std::size_t(size));
    return code != 0 ? AVERROR(code) : size;
}

int64_t seekStream(void* opaque, int64_t offset, int whence) {
    auto* stream = static_cast<TargetStream*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return stream->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += stream->position();
        break;
    case SEEK_END:
        offset += stream->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    const int code = stream->seek(offset);
    return code != 0 ? AVERROR(code) : offset;
}

/// What the MPEG-4 muxer reads back when it moves its index to the front: the file as written
/// so far, through the stream.
struct ReadCursor {
    TargetStream* stream;
    int64_t position = 0;
};

int readFromStream(void* opaque, uint8_t* data, int size) {
    auto* cursor = static_cast<ReadCursor*>(opaque);
    const int64_t got = cursor->stream->read(cursor->position, data, std::size_t(size));
    if (got < 0) {
        return AVERROR(int(-got));
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    cursor->position += got;
    return int(got);
}

int64_t seekCursor(void* opaque, int64_t offset, int whence) {
    auto* cursor = static_cast<ReadCursor*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return cursor->stream->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += cursor->position;
        break;
    case SEEK_END:
        offset += cursor->stream->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    cursor->position = offset;
    return offset;
}

/// The muxer's way to "open its output again for reading": only the file being written, through
/// the stream it writes to (the file has no name of its own yet).
int openForReading(AVFormatContext* context, AVIOContext** io, const char*, int flags,
                   AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE) {
        return AVERROR(EPERM);
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    auto* cursor = new ReadCursor{static_cast<TargetStream*>(context->opaque)};
    *io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, cursor, readFromStream, nullptr,
                                      seekCursor)
                 : nullptr;
    if (!*io) {
        av_free(buffer);
        delete cursor;
        return AVERROR(ENOMEM);
    }
    (*io)->seekable = AVIO_SEEKABLE_NORMAL;
    return 0;
}

int closeReading(AVFormatContext*, AVIOContext* io) {
    delete static_cast<ReadCursor*>(io->opaque);
    ffmpeg::IoContextDeleter()(io);
    return 0;
}

/// The rate AAC is written at: the input's where the encoder takes it, else the next one it
/// takes above, else the highest.
int aacRate(const AVCodec& codec, int rate) {
    if (!codec.supported_samplerates) {
        return rate;
    }
    int above = 0;
    int below = 0;
    for (const int* r = codec.supported_samplerates; *r != 0; ++r) {
        if (*r == rate) {
            return rate;
        }
        if (*r > rate && (above == 0 || *r < above)) {
            above = *r;
        }
        if (*r<rate&& * r> below) {
            below = *r;
        }
    }
    return above != 0 ? above : below;
}

/// Whether `path` names something that can never be rewound (a pipe, a socket, a device, or
/// standard output when it is one of those), found without opening it: opening a FIFO waits
/// for a reader.
bool namesAStream(const std::string& path) {
    struct stat info {};
    const int result = path == "-" ? ::fstat(STDOUT_FILENO, &info) : ::stat(path.c_str(), &info);
    return result == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

class FFmpegFileWriter final : public AudioFileWriter {
public:
    FFmpegFileWriter(std::string path, AudioFormat format, AudioFileType type, int64_t bitRate)
        : m_path(std::move(path))
        , m_format(format)
        , m_type(type)
        , m_bitRate(bitRate) {}

    ~FFmpegFileWriter() override {
        abort();
        // The muxer goes before the I/O context it writes to, and that before the stream.
        m_muxer.reset();
        m_io.reset();
    }

    FFmpegFileWriter(const FFmpegFileWriter&) = delete;
    FFmpegFileWriter& operator=(const FFmpegFileWriter&) = delete;

    /// Sets up the muxer and the encoder, before anything is opened. False with `error` when the
    /// format cannot be written as this type.
    bool prepare(AudioError* error) {
        ffmpeg::quietLog();
        const bool wav = m_type == AudioFileType::Wav;
        AVFormatContext* muxer = nullptr;
        const int made =
            avformat_alloc_output_context2(&muxer, nullptr, wav ? "wav" : "ipod", nullptr);
        m_muxer.reset(muxer);
        m_packet.reset(av_packet_alloc());
        if (made < 0 || !m_packet || !(m_avStream = avformat_new_stream(muxer, nullptr))) {
            return rejected("FFmpeg cannot write " + std::string(wav ? "WAV" : "M4A") + " (" +
                                ffmpeg::errorText(made < 0 ? made : AVERROR(ENOMEM)) + ")",
                            error);
        }
        const int rate = int(m_format.sampleRate);
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, m_format.channels);
        return wav ? prepareWav(rate, layout, error) : prepareAac(rate, layout, error);
    }

    /// Starts the file in `target`: false with `error` when the target cannot take it.
    bool open(std::unique_ptr<OutputTarget> target, AudioError* error) {
        const bool seekable = target->seekable();
        if (m_type == AudioFileType::M4a && !seekable) {
            return failed("an M4A file needs a file it can rewind, not a pipe or a device", error);
        }
        m_stream = std::make_unique<TargetStream>(std::move(target));
        if (const int code = m_stream->begin()) {
            return failed(std::generic_category().message(code), error);
        }
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        m_io.reset(buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, m_stream.get(), nullptr,
                                               writeToStream, seekable ? seekStream : nullptr)
                          : nullptr);
        if (!m_io) {
            av_free(buffer);
            return failed(AVERROR(ENOMEM), error);
        }
        m_io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

        AVFormatContext* muxer = m_muxer.get();
        muxer->pb = m_io.get();
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        muxer->flush_packets = 0;
        muxer->url = av_strdup(m_path.c_str());
        muxer->opaque = m_stream.get();
        muxer->io_open = openForReading;
        muxer->io_close2 = closeReading;
        ffmpeg::Dictionary options;
        if (m_type == AudioFileType::Wav) {
            options.set("rf64", "auto");
        } else if (m_stream->readable()) {
            // The index in front lets a player start before it has the whole file. Moving it
            // there reads the file back, which a descriptor opened only for writing cannot.
            options.set("movflags", "+faststart");
        }
        const int written = avformat_write_header(muxer, options.get());
        if (written < 0) {
            return failed(written, error);
        }
        // The header completes its chunk sizes inside AVIO's buffer, so it goes through it
        // (the first rewind of the file would end our write-behind). The samples then pass it
        // by, without a copy, to the stream's buffers.
        m_io->direct = 1;
        return true;
    }

    AudioFormat format() const override { return m_format; }
    AudioFileType type() const override { return m_type; }
    int64_t framesWritten() const override { return m_frames; }

    bool write(const float* interleaved, int64_t frames, AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (frames <= 0) {
            return true;
        }
        const bool written = m_type == AudioFileType::Wav ? writeWav(interleaved, frames, error)
                                                          : writeAac(interleaved, frames, error);
        if (written) {
            m_frames += frames;
        }
        return written;
    }

    bool finish(AudioError* error) override {
        if (!usable(error)) {
            return false;
        }
        if (m_type == AudioFileType::M4a && !flushAac(error)) {
            return false;
        }
        const int ended = av_write_trailer(m_muxer.get());
        if (ended < 0 || m_io->error < 0) {
            return failed(ended < 0 ? ended : m_io->error, error);
        }
        std::string why;
        if (!m_stream->commit(&why)) {
            return failed(why, error);
        }
        m_finished = true;
        return true;
    }

    void abort() override {
        if (!m_finished && !m_failure && m_stream) {
            m_stream->discard();
        }
        m_aborted = !m_finished;
    }

private:
    bool prepareWav(int rate, const AVChannelLayout& layout, AudioError* error) {
        if (m_format.channels > kMaxWavChannels) {
            return rejected("unsupported format (" + formatText(m_format) + ")", error);
        }
        AVCodecParameters* parameters = m_avStream->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_PCM_F32LE;
        parameters->sample_rate = rate;
        av_channel_layout_copy(&parameters->ch_layout, &layout);
        parameters->bits_per_coded_sample = 32;
        parameters->block_align = m_format.channels * int(sizeof(float));
        parameters->bit_rate = int64_t(rate) * parameters->block_align * 8;
        m_avStream->time_base = AVRational{1, rate};
        m_frameRate = m_avStream->time_base;
        // No software tag: the header holds what a player needs and nothing else.
        m_muxer->flags |= AVFMT_FLAG_BITEXACT;
        return true;
    }

    bool prepareAac(int rate, AVChannelLayout& layout, AudioError* error) {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        m_encoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        m_frame.reset(av_frame_alloc());
        if (!m_encoder || !m_frame) {
            return rejected("FFmpeg has no AAC encoder", error);
        }
        const int encodedRate = aacRate(*codec, rate);
        AVCodecContext* encoder = m_encoder.get();
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = encodedRate;
        av_channel_layout_copy(&encoder->ch_layout, &layout);
        encoder->bit_rate = m_bitRate > 0 ? m_bitRate : kAacBitRatePerChannel * m_format.channels;
        encoder->time_base = AVRational{1, encodedRate};
        if (m_muxer->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(encoder, codec, nullptr) < 0) {
            return rejected("AAC cannot hold this format (" + formatText(m_format) + ")", error);
        }
        if (avcodec_parameters_from_context(m_avStream->codecpar, encoder) < 0) {
            return rejected(ffmpeg::errorText(AVERROR(ENOMEM)), error);
        }
        m_avStream->time_base = encoder->time_base;

        // Interleaved floats become the planar ones the encoder takes (and change rate where
        // it has to), then gather into whole encoder frames.
        SwrContext* resampler = nullptr;
        swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, encodedRate, &layout,
                            AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        m_resampler.reset(resampler);
        m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, m_format.channels,
                                         std::max(encoder->frame_size, kResampleChunk)));
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = encodedRate;
        m_frame->nb_samples = encoder->frame_size;
        av_channel_layout_copy(&m_frame->ch_layout, &layout);
        if (!m_resampler || swr_init(resampler) < 0 || !m_fifo ||
            av_frame_get_buffer(m_frame.get(), 0) < 0) {
            return rejected("cannot convert " + formatText(m_format) + " for AAC", error);
        }
        m_planes.assign(std::size_t(m_format.channels), {});
        return true;
    }

    bool writeWav(const float* interleaved, int64_t frames, AudioError* error) {
        const int64_t frameBytes = int64_t(m_format.channels) * int64_t(sizeof(float));
        const int64_t perPacket = kMaxPacketBytes / frameBytes;
        for (int64_t done = 0; done < frames;) {
            const int64_t count = std::min(perPacket, frames - done);
            AVPacket* packet = m_packet.get();
            // The muxer only reads the samples: they go without a copy.
            packet->data = const_cast<uint8_t*>(
                reinterpret_cast<const uint8_t*>(interleaved + done * m_format.channels));
            packet->size = int(count * frameBytes);
            packet->stream_index = 0;
            packet->pts = packet->dts =
                av_rescale_q(m_frames + done, m_frameRate, m_avStream->time_base);
            packet->duration = av_rescale_q(count, m_frameRate, m_avStream->time_base);
            const int written = av_write_frame(m_muxer.get(), packet);
            av_packet_unref(packet);
            if (written < 0) {
                return failed(written, error);
            }
            done += count;
        }
        return true;
    }

    bool writeAac(const float* interleaved, int64_t frames, AudioError* error) {
        for (int64_t done = 0; done < frames;) {
            const int count = int(std::min<int64_t>(kResampleChunk, frames - done));
            const auto* in =
                reinterpret_cast<const uint8_t*>(interleaved + done * m_format.channels);
            if (!resample(&in, count, error) || !encodeWholeFrames(error)) {
                return false;
            }
            done += count;
        }
        return true;
    }

    /// Converts `count` frames (none: what the resampler still holds) into the FIFO.
    bool resample(const uint8_t** in, int count, AudioError* error) {
        const int room = swr_get_out_samples(m_resampler.get(), count);
        if (room < 0) {
            return failed(room, error);
        }
        std::vector<uint8_t*> planes(m_planes.size());
        for (std::size_t c = 0; c < m_planes.size(); ++c) {
            m_planes[c].resize(std::size_t(room));
            planes[c] = reinterpret_cast<uint8_t*>(m_planes[c].data());
        }
        const int converted = swr_convert(m_resampler.get(), planes.data(), room, in, count);
        if (converted < 0) {
            return failed(converted, error);
        }
        if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes.data()), converted) <
            converted) {
            return failed(AVERROR(ENOMEM), error);
        }
        return true;
    }

    bool encodeWholeFrames(AudioError* error) {
        while (av_audio_fifo_size(m_fifo.get()) >= m_encoder->frame_size) {
            if (!encode(m_encoder->frame_size, error)) {
                return false;
            }
        }
        return true;
    }

    /// Sends the next `count` frames of the FIFO to the encoder (none: the end of the stream) and
    /// writes what comes out.
    bool encode(int count, AudioError* error) {
        AVFrame* frame = nullptr;
        if (count > 0) {
            frame = m_frame.get();
            frame->nb_samples = m_encoder->frame_size;
            int result = av_frame_make_writable(frame);
            frame->nb_samples = count;
            if (result >= 0 &&
                av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), count) <
                    count) {
                result = AVERROR_BUG;
            }
            if (result < 0) {
                return failed(result, error);
            }
            frame->pts = m_encodedFrames;
            m_encodedFrames += count;
        }
        int result = avcodec_send_frame(m_encoder.get(), frame);
        while (result >= 0) {
            AVPacket* packet = m_packet.get();
            result = avcodec_receive_packet(m_encoder.get(), packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return true;
            }
            if (result >= 0) {
                av_packet_rescale_ts(packet, m_encoder->time_base, m_avStream->time_base);
                packet->stream_index = 0;
                result = av_write_frame(m_muxer.get(), packet);
                av_packet_unref(packet);
            }
        }
        return failed(result, error);
    }

    /// Encodes what the resampler and the FIFO still hold (the last frame short) and drains the
    /// encoder.
    bool flushAac(AudioError* error) {
        if (!resample(nullptr, 0, error) || !encodeWholeFrames(error)) {
            return false;
        }
        const int rest = av_audio_fifo_size(m_fifo.get());
        return (rest == 0 || encode(rest, error)) && encode(0, error);
    }

    bool usable(AudioError* error) {
        if (!m_finished && !m_failure && !m_aborted) {
            return true;
        }
        if (error) {
            *error =
                m_failure
                    ? m_failure
                    : AudioError{Code::Write, m_path,
                                 m_path + (m_finished ? " is already finished" : " was abandoned")};
        }
        return false;
    }

    /// A format this writer cannot write: nothing was opened.
    bool rejected(const std::string& why, AudioError* error) {
        m_failure = AudioError{Code::Write, m_path, "Cannot write " + m_path + ": " + why};
        if (error) {
            *error = m_failure;
        }
        return false;
    }

    /// An FFmpeg failure; the system's reason where a disk write lies behind it.
    bool failed(int ffmpegCode, AudioError* error) {
        const int system = m_stream ? m_stream->error() : 0;
        return failed(system != 0 && system != ECANCELED ? std::generic_category().message(system)
                                                         : ffmpeg::errorText(ffmpegCode),
                      error);
    }

    /// Records a write failure and drops the partial file at once (a full disk gets its space
    /// back).
    bool failed(const std::string& why, AudioError* error) {
        if (m_stream) {
            m_stream->discard();
        }
        return rejected(why, error);
    }

    std::string m_path;
    AudioFormat m_format;
    AudioFileType m_type;
    int64_t m_bitRate;
    std::unique_ptr<TargetStream> m_stream;
    ffmpeg::IoContextPtr m_io;
    ffmpeg::OutputContextPtr m_muxer;
    AVStream* m_avStream = nullptr; ///< owned by the muxer
    AVRational m_frameRate{1, 1};   ///< time base of input frames
    ffmpeg::PacketPtr m_packet;

    ffmpeg::CodecContextPtr m_encoder;
    ffmpeg::ResamplerPtr m_resampler;
    ffmpeg::AudioFifoPtr m_fifo;
    ffmpeg::FramePtr m_frame;
    std::vector<std::vector<float>> m_planes;
    int64_t m_encodedFrames = 0; ///< at the encoder's rate

    int64_t m_frames = 0;
    bool m_finished = false;
    bool m_aborted = false;
    AudioError m_failure;
};

} // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(const std::string& path,
                                                         AudioFormat format, AudioFileType type,
                                                         AudioError* error, int64_t bitRate) {
    auto reject = [&](const std::string& why) -> std::unique_ptr<AudioFileWriter> {
        if (error) {
            *error = AudioError{Code::Write, path, "Cannot write " + path + ": " + why};
        }
        return nullptr;
    };
    if (format.channels < 1 || !(format.sampleRate >= 1 && format.sampleRate <= INT_MAX) ||
        std::floor(format.sampleRate) != format.sampleRate) {
        return reject("unsupported format (" + formatText(format) + ")");
    }
    auto writer = std::make_unique<FFmpegFileWriter>(path, format, type, bitRate);
    if (!writer->prepare(error)) {
        return nullptr;
    }
    if (type == AudioFileType::M4a && namesAStream(path)) {
        return reject("an M4A file needs a file it can rewind, not a pipe or a device");
    }
    std::string why;
    auto target = OutputTarget::open(path, &why);
    if (!target) {
        if (error) {
            *error = AudioError{Code::Write, path, why};
        }
        return nullptr;
    }
    if (!writer->open(std::move(target), error)) {
        return nullptr;
    }
    return writer;
}

} // namespace tonewell
