/*
 * Plays one http(s) stream through three threads that share a stream::PlayerState. On the first
 * play() the main thread opens the audio output, sizes the sample ring from the output's rate and
 * starts a decoder thread running StreamDecoder. That thread opens the address through FFmpeg,
 * following .pls/.m3u entries and handing HLS to FFmpeg's hls demuxer. It decodes, resamples to
 * interleaved stereo float at the output rate, writes into the ring, and reconnects with growing
 * pauses when a connection ends. The audio thread's render() reads the ring, holding back sound
 * while buffering, emptying the ring after a seek and marking the end of a finite stream. The
 * output starts only when the decoder announces enough buffered audio, through a queued call to
 * the main thread, and a 40 ms timer's poll() turns the shared atomics and the mutex-guarded title
 * and error into signals.
 */
#include "platform/stream/StreamPlayer.h"

#include "platform/audio/SpscRing.h"
#include "platform/audio/file/FFmpegHandles.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/stream/StreamText.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tonewell {

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock milliseconds from an unspecified epoch, so only differences mean anything, as in
// poll()'s stall check against lastDataMs.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// All converted audio is interleaved stereo, so ring sizes and counts are samples, which is frames
// times 2.
constexpr int kChannels = 2;
// fetch() stops once the body reaches 256 KiB; it can pass that by up to one 4096-byte chunk.
constexpr std::size_t kPlaylistLimit = 256 * 1024;
// open() runs depths 0 to 3, so four addresses in a chain, before it gives up with "Too many
// nested playlists".
constexpr int kPlaylistDepth = 3;
// The pause between connection attempts doubles from this after each pass: 250, 500, 1000, 2000,
// 4000, then 8000 ms from then on.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLongestRetry = std::chrono::milliseconds(8000);
constexpr auto kPollInterval = std::chrono::milliseconds(40);

/// A trust list held in memory: the system's (or the given) CAs and the extra test CA, read by
/// GnuTLS through /proc/self/fd. Nothing of it is written to disk.
class TrustFile {
public:
    // Without TONEWELL_EXTRA_CA_FILE the base file is used by name. With it, both files are joined
    // into a memfd, and an unreadable one is just left out. If the memfd cannot be made or fully
    // written, only the base file is used and the extra CA is dropped.
    explicit TrustFile(const QString& caFile) {
        const QString extra = qEnvironmentVariable("TONEWELL_EXTRA_CA_FILE");
        const QString base =
            caFile.isEmpty() ? QStringLiteral("/etc/ssl/certs/ca-certificates.crt") : caFile;
        if (extra.isEmpty()) {
            m_path = base.toStdString();
            return;
        }
        QByteArray pem;
        // A newline follows each file so a file without a trailing newline cannot run its last
        // line into the next file's first.
        for (const QString& path : {base, extra}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                pem += file.readAll() + '\n';
        }
        // MFD_CLOEXEC keeps the descriptor out of any program started through exec.
        m_fd = memfd_create("tonewell-ca", MFD_CLOEXEC);
        if (m_fd < 0 || ::write(m_fd, pem.constData(), size_t(pem.size())) != pem.size()) {
            m_path = base.toStdString();
            return;
        }
        // The path resolves only while m_fd stays open, that is, for the lifetime of this object.
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~TrustFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is forbidden because two copies would close the same descriptor.
    TrustFile(const TrustFile&) = delete;
    TrustFile& operator=(const TrustFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    // -1 when no memfd was made and m_path names a file on disk.
    int m_fd = -1;
    std::string m_path;
};

} // namespace

namespace stream {

/// What the main thread, the decoder thread and the audio thread share.
struct PlayerState {
    // Set before the threads start.
    std::unique_ptr<SpscRing> ring;
    // Frames the ring must hold before buffering ends and ready is announced. play() sets at least
    // one output block.
    std::size_t keepUpFrames = 0;
    int outputRate = 0;
    std::string url;
    std::string userAgent;
    // These defaults are overwritten by play() from StreamPlayerOptions before the decoder starts.
    int maxRedirects = 5;
    qint64 readTimeoutUs = 5000000;
    std::unique_ptr<TrustFile> trust;

    // Set by the destructor. It is also the FFmpeg interrupt flag, so blocking opens and reads
    // return AVERROR_EXIT once it is set.
    std::atomic<bool> stop{false};
    // Starts true so render() gives silence until play() clears it.
    std::atomic<bool> paused{true};
    /// Audio thread: the buffer ran dry (or nothing arrived yet) and output waits to refill.
    std::atomic<bool> buffering{true};
    // Set by render() once any sample has been copied out; poll() reports it as audioStarted()
    // once.
    std::atomic<bool> audioStarted{false};
    /// Decoder: a finite stream has been read to its end. Audio thread: and played out.
    std::atomic<bool> endOfInput{false};
    // Set by render() when a finite stream has been played out. render() stays silent after that,
    // and applySeek() clears it.
    std::atomic<bool> ended{false};
    // Refreshed for every packet read, of any stream; poll() counts a stall from it.
    std::atomic<qint64> lastDataMs{0};
    // Frames rendered since the last flush; added to positionBase it gives currentTime().
    std::atomic<qint64> framesPlayed{0};
    // Seconds of the last applied seek target, the position that framesPlayed counts from.
    std::atomic<double> positionBase{0.0};
    // NaN means no seek is pending. seek() stores a target and applySeek() exchanges it back to
    // NaN.
    std::atomic<double> seekTo{std::numeric_limits<double>::quiet_NaN()};
    // A handshake after a seek: the decoder sets it and waits, and render() empties the ring and
    // clears it.
    std::atomic<bool> flushRequested{false};
    /// Microseconds; -1 for a live stream or not known yet.
    std::atomic<qint64> durationUs{-1};
    /// Decoder thread: called once, when enough audio is buffered for the output to start.
    std::function<void()> ready;
    // The exchange in announceReady() lets ready run at most once, though push() and the end of
    // input both call it repeatedly.
    std::atomic<bool> readySent{false};

    void announceReady() {
        if (!readySent.exchange(true) && ready)
            ready();
    }

    // Guards title, error and both generation counters; poll() copies them under it.
    std::mutex textMutex;
    QString title;
    // Each counter rises only on a real change, so poll() detects one by comparing numbers, not
    // strings.
    quint64 titleGeneration = 0;
    QString error;
    quint64 errorGeneration = 0;

    // Repeating the current text leaves the generation alone, so no signal follows.
    void setTitle(const QString& text) {
        std::lock_guard lock(textMutex);
        if (text == title)
            return;
        title = text;
        ++titleGeneration;
    }
    // run() calls this with an empty string after each successful open, which clears the last
    // failure.
    void setError(const QString& text) {
        std::lock_guard lock(textMutex);
        if (text == error)
            return;
        error = text;
        ++errorGeneration;
    }

    /// Audio thread. Never allocates or locks.
    void render(float* out, int frames) {
        const std::size_t wanted = std::size_t(frames) * kChannels;
        // The flush happens here because only this thread reads the single-consumer ring. It
        // drains through a 256-sample stack buffer so nothing is allocated.
        if (flushRequested.load(std::memory_order_acquire)) {
            while (std::size_t n = ring->readAvailable()) {
                float sink[256];
                ring->read(sink, std::min<std::size_t>(n, std::size(sink)));
            }
            // currentTime() restarts from the new positionBase.
            framesPlayed.store(0);
            // The release lets applySeek() stop waiting and go on to reset the position.
            flushRequested.store(false, std::memory_order_release);
        }
        // Pause gives silence but leaves the ring alone, so resuming continues at the same sample.
        if (paused.load(std::memory_order_relaxed) || ended.load(std::memory_order_relaxed)) {
            std::fill_n(out, wanted, 0.0f);
            return;
        }
        const std::size_t available = ring->readAvailable();
        const bool inputDone = endOfInput.load(std::memory_order_acquire);
        if (buffering.load(std::memory_order_relaxed)) {
            // Buffering ends at the keep-up level. It also ends when the ring has less than one
            // frame of room, which covers a ring too small to reach that level, and when input is
            // done with anything left.
            const bool enough = available >= keepUpFrames * kChannels ||
                                ring->writeAvailable() < kChannels || (inputDone && available > 0);
            if (!enough) {
                std::fill_n(out, wanted, 0.0f);
                // Nothing is buffered and nothing more will come, so the stream counts as played
                // out.
                if (inputDone)
                    ended.store(true, std::memory_order_release);
                return;
            }
            buffering.store(false, std::memory_order_release);
        }
        // The read may return fewer samples than wanted, and the rest of the block is filled with
        // zeros.
        const std::size_t got = ring->read(out, wanted);
        std::fill(out + got, out + wanted, 0.0f);
        framesPlayed.fetch_add(qint64(got / kChannels), std::memory_order_relaxed);
        if (got > 0)
            audioStarted.store(true, std::memory_order_release);
        // A short read means an underrun: the stream is ended if input is done, else it waits to
        // refill.
        if (got < wanted) {
            if (inputDone)
                ended.store(true, std::memory_order_release);
            else
                buffering.store(true, std::memory_order_release);
        }
    }
};

} // namespace stream

namespace {

using stream::PlayerState;

// FFmpeg calls this during blocking I/O, and a non-zero return aborts the operation with
// AVERROR_EXIT. opaque points at PlayerState::stop.
int interruptCallback(void* opaque) {
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

/// The decoder thread: connects, decodes and fills the ring until told to stop.
class StreamDecoder {
public:
    // The interrupt points into the PlayerState, which m_shared keeps alive for the decoder's
    // lifetime.
    explicit StreamDecoder(std::shared_ptr<PlayerState> shared)
        : m_shared(std::move(shared)) {
        m_interrupt.callback = interruptCallback;
        m_interrupt.opaque = &m_shared->stop;
    }

    // Reconnects until stop. The pause resets to 250 ms only after a pass that decoded frames, so
    // three failed opens in a row wait 250, 500 and 1000 ms.
    void run() {
        auto retry = kFirstRetry;
        while (!m_shared->stop) {
            const bool opened = open();
            if (opened) {
                m_shared->setError(QString());
                const bool madeProgress = decode();
                if (madeProgress)
                    retry = kFirstRetry;
            }
            // close() also runs after a failed open, releasing a half-built format or codec.
            close();
            if (m_shared->stop)
                break;
            sleep(retry);
            retry = std::min(retry * 2, kLongestRetry);
        }
    }

private:
    // Sleeps in 20 ms steps so stop ends the wait within about that long.
    void sleep(std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (!m_shared->stop && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The whitelist keeps every open, nested ones too, on network protocols. Certificates are
    // checked against the TrustFile's path, and icy=1 asks for the metadata that readIcyTitle()
    // reads.
    void fillOptions(AVDictionary** options) const {
        av_dict_set(options, "protocol_whitelist", "http,https,tcp,tls,crypto", 0);
        av_dict_set(options, "user_agent", m_shared->userAgent.c_str(), 0);
        av_dict_set(options, "icy", "1", 0);
        av_dict_set_int(options, "max_redirects", m_shared->maxRedirects, 0);
        av_dict_set_int(options, "rw_timeout", m_shared->readTimeoutUs, 0);
        av_dict_set(options, "tls_verify", "1", 0);
        av_dict_set(options, "ca_file", m_shared->trust->path().c_str(), 0);
    }

    /// Every nested open (HLS playlists and segments too) gets the same rules as the first.
    static int ioOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options) {
        // context->opaque was set to the decoder in openInput().
        auto* self = static_cast<StreamDecoder*>(context->opaque);
        self->fillOptions(options);
        // Passing the context's interrupt callback lets nested opens abort on stop as well.
        return avio_open2(pb, url, flags, &context->interrupt_callback, options);
    }

    /// Reads a small playlist body; empty on failure.
    QByteArray fetch(const std::string& url, int* error) {
        ffmpeg::Dictionary options;
        fillOptions(options.get());
        AVIOContext* io = nullptr;
        *error = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &m_interrupt, options.get());
        if (*error < 0)
            return {};
        QByteArray body;
        unsigned char chunk[4096];
        // Ends at the size limit, at end of data, or on a read error.
        while (std::size_t(body.size()) < kPlaylistLimit) {
            const int n = avio_read(io, chunk, sizeof chunk);
            if (n <= 0)
                break;
            body.append(reinterpret_cast<const char*>(chunk), n);
        }
        avio_closep(&io);
        return body;
    }

    // A null format lets FFmpeg probe. io_open routes every nested open through ioOpen() with the
    // same options.
    bool openInput(const std::string& url, const AVInputFormat* format, int* error) {
        AVFormatContext* context = avformat_alloc_context();
        context->opaque = this;
        context->io_open = ioOpen;
        context->interrupt_callback = m_interrupt;
        ffmpeg::Dictionary options;
        fillOptions(options.get());
        *error = avformat_open_input(&context, url.c_str(), format, options.get());
        if (*error < 0)
            return false; // avformat_open_input freed the context
        // The context is owned from here on, and close() releases it.
        m_format.reset(context);
        return true;
    }

    // AVERROR_EXIT or stop means the abort came from shutting down, so no error text is set.
    void failed(const QString& what, int error) {
        if (error == AVERROR_EXIT || m_shared->stop)
            return;
        m_shared->setError(what + QStringLiteral(": ") +
                           QString::fromStdString(ffmpeg::errorText(error)));
    }

    // For example, an address ending in .pls counts as a playlist and is fetched; a non-HLS body
    // gives its first entry, and at depth 1 that entry is opened directly. Each failure sets the
    // error text and returns false, and run() then retries.
    bool open() {
        std::string url = m_shared->url;
        int error = 0;
        for (int depth = 0; depth <= kPlaylistDepth; ++depth) {
            const QUrl address(QString::fromStdString(url));
            bool asPlaylist = stream::looksLikePlaylist(address);
            const AVInputFormat* format = nullptr;
            if (!asPlaylist) {
                if (openInput(url, nullptr, &error))
                    return openDecoder();
                // A playlist served under a name without its extension.
                if (error != AVERROR_INVALIDDATA) {
                    failed(QStringLiteral("Cannot open the stream"), error);
                    return false;
                }
            }
            // Reached both for addresses that look like playlists and for direct opens that FFmpeg
            // refused as invalid data.
            const QByteArray body = fetch(url, &error);
            if (body.isEmpty()) {
                failed(QStringLiteral("Cannot read the playlist"), error < 0 ? error : AVERROR_EOF);
                return false;
            }
            // The hls demuxer reopens the same address itself, so the fetched body only decides
            // the format.
            if (stream::isHlsPlaylist(body)) {
                format = av_find_input_format("hls");
                if (!openInput(url, format, &error)) {
                    failed(QStringLiteral("Cannot open the HLS stream"), error);
                    return false;
                }
                return openDecoder();
            }
            // A relative entry is resolved against the playlist's own address.
            const std::optional<QUrl> entry = stream::firstPlaylistEntry(body, address);
            if (!entry) {
                m_shared->setError(QStringLiteral("The playlist names no http or https stream"));
                return false;
            }
            url = entry->toString(QUrl::FullyEncoded).toStdString();
        }
        m_shared->setError(QStringLiteral("Too many nested playlists"));
        return false;
    }

    // First it tries the streams known from the headers. Only if none is audio does it probe with
    // avformat_find_stream_info, which reads packets, and then look again.
    bool openDecoder() {
        m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_stream < 0) {
            avformat_find_stream_info(m_format.get(), nullptr);
            m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        }
        if (m_stream < 0) {
            m_shared->setError(QStringLiteral("The stream holds no audio"));
            return false;
        }
        const AVCodecParameters* parameters = m_format->streams[m_stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) {
            m_shared->setError(QStringLiteral("The stream's audio format cannot be decoded"));
            return false;
        }
        m_codec.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(m_codec.get(), parameters);
        if (int error = avcodec_open2(m_codec.get(), codec, nullptr); error < 0) {
            failed(QStringLiteral("Cannot decode the stream"), error);
            return false;
        }
        // A stream is finite only with a positive, known duration and either seekable I/O or no
        // AVIOContext of its own. Anything else is treated as live.
        const bool seekable = m_format->pb && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL);
        const bool finite = m_format->duration > 0 && m_format->duration != AV_NOPTS_VALUE &&
                            (seekable || !m_format->pb);
        m_live = !finite;
        // A live stream is never sought, and its seek index would grow by an entry a packet
        // until FFmpeg's 1 MiB cap.
        if (m_live)
            m_format->max_index_size = 16 * 1024;
        // The duration is in AV_TIME_BASE microseconds, -1 when live; poll() turns it into
        // seconds.
        m_shared->durationUs = finite ? m_format->duration : -1;
        return true;
    }

    // The resampler and codec are released before the format they were built from. m_stream is
    // reset to -1 so no stream index is kept.
    void close() {
        m_resampler.reset();
        m_codec.reset();
        m_format.reset();
        m_stream = -1;
    }

    // A frame whose layout is unspecified or empty gets the default layout for its channel count,
    // at least 1, so a frame claiming 0 channels is treated as mono.
    bool makeResampler(const AVFrame* frame) {
        SwrContext* context = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout input{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&input, std::max(frame->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&input, &frame->ch_layout);
        const int error =
            swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLT, m_shared->outputRate, &input,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        if (error < 0 || swr_init(context) < 0) {
            swr_free(&context);
            return false;
        }
        // The frame's own rate, format and layout are cached so deliver() rebuilds the resampler
        // whenever one of them changes.
        m_resampler.reset(context);
        m_inRate = frame->sample_rate;
        m_inFormat = frame->format;
        av_channel_layout_uninit(&m_inLayout);
        av_channel_layout_copy(&m_inLayout, &frame->ch_layout);
        return true;
    }

    /// Writes converted frames into the ring, waiting for room. False when told to stop or seek.
    bool push(const float* samples, std::size_t count) {
        while (count > 0) {
            if (m_shared->stop || !std::isnan(m_shared->seekTo.load()))
                return false;
            const std::size_t written = m_shared->ring->write(samples, count);
            samples += written;
            count -= written;
            if (m_shared->ring->readAvailable() >= m_shared->keepUpFrames * kChannels ||
                m_shared->ring->writeAvailable() < kChannels)
                m_shared->announceReady();
            if (count > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // False only when push() was cut short by stop or a pending seek. A frame that cannot be
    // converted returns true, so decoding goes on.
    bool deliver(const AVFrame* frame) {
        if (!m_resampler || frame->sample_rate != m_inRate || frame->format != m_inFormat ||
            av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0) {
            if (!makeResampler(frame))
                return true; // a frame we cannot convert is skipped
        }
        // swr_get_out_samples bounds the output, counting samples held back in the resampler. The
        // vector holds that many frames times 2 floats.
        const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
        m_converted.resize(std::size_t(std::max(capacity, 0)) * kChannels);
        auto* out = reinterpret_cast<uint8_t*>(m_converted.data());
        const int frames =
            swr_convert(m_resampler.get(), &out, capacity,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (frames <= 0)
            return true;
        return push(m_converted.data(), std::size_t(frames) * kChannels);
    }

    // Runs after every packet. Only a non-empty block that differs from the last one is parsed,
    // and the string av_opt_get hands back is freed with av_free.
    void readIcyTitle() {
        if (!m_format->pb)
            return;
        uint8_t* metadata = nullptr;
        if (av_opt_get(m_format->pb, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &metadata) <
                0 ||
            !metadata)
            return;
        const QByteArray block(reinterpret_cast<const char*>(metadata));
        av_free(metadata);
        if (block.isEmpty() || block == m_lastIcy)
            return;
        m_lastIcy = block;
        if (const std::optional<QString> title = stream::icyStreamTitle(block))
            m_shared->setTitle(*title);
    }

    // Takes any pending seek and drops it for a live stream or when av_seek_frame fails. On
    // success it flushes the codec and resampler, waits for render() to empty the ring, then
    // resets the position and end flags and sets buffering, so the output waits for the keep-up
    // level again.
    bool applySeek() {
        const double target = m_shared->seekTo.exchange(std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(target))
            return true;
        if (m_live)
            return true;
        // Stream index -1 takes the timestamp in AV_TIME_BASE units, so 12.5 s becomes 12500000.
        // AVSEEK_FLAG_BACKWARD lands at or before the target.
        const auto timestamp = qint64(target * AV_TIME_BASE);
        if (av_seek_frame(m_format.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            return true;
        avcodec_flush_buffers(m_codec.get());
        // swr_init on a built context resets its state, so samples from before the seek are not
        // carried over.
        if (m_resampler)
            swr_init(m_resampler.get());
        m_shared->flushRequested.store(true, std::memory_order_release);
        // Loops until the audio thread clears the flag or stop is set.
        while (m_shared->flushRequested.load(std::memory_order_acquire) && !m_shared->stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_shared->positionBase = target;
        m_shared->endOfInput = false;
        m_shared->ended = false;
        m_shared->buffering = true;
        return true;
    }

    /// Decodes until the connection ends. True when any audio came through.
    bool decode() {
        ffmpeg::PacketPtr packet(av_packet_alloc());
        ffmpeg::FramePtr frame(av_frame_alloc());
        bool progress = false;
        while (!m_shared->stop) {
            applySeek();
            const int error = av_read_frame(m_format.get(), packet.get());
            if (error < 0) {
                if (error == AVERROR_EOF && !m_live) {
                    // A finite stream waits at its end for a seek or the end of the player.
                    avcodec_send_packet(m_codec.get(), nullptr);
                    drainDecoder(frame.get());
                    m_shared->endOfInput.store(true, std::memory_order_release);
                    // Announcing here lets a file shorter than the keep-up level still start the
                    // output.
                    m_shared->announceReady();
                    while (!m_shared->stop && std::isnan(m_shared->seekTo.load()))
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (m_shared->stop)
                        break;
                    // The null packet left the codec draining; the flush makes it accept packets
                    // again.
                    avcodec_flush_buffers(m_codec.get());
                    continue;
                }
                failed(error == AVERROR_EOF ? QStringLiteral("The stream ended")
                                            : QStringLiteral("The connection broke off"),
                       error);
                return progress;
            }
            // Unreferences the packet at the end of each pass through the loop, including the
            // continue paths.
            ffmpeg::PacketRef unref(packet.get());
            // Every packet counts as data, even one from another stream, which holds off the stall
            // report.
            m_shared->lastDataMs = nowMs();
            readIcyTitle();
            if (packet->stream_index != m_stream)
                continue;
            if (avcodec_send_packet(m_codec.get(), packet.get()) < 0)
                continue; // a damaged packet: the next one may decode
            if (drainDecoder(frame.get()))
                progress = true;
        }
        return progress;
    }

    // Delivers every frame the codec has ready, stopping early when deliver() is cut short.
    // Returns true if any frame came out, even one that was skipped.
    bool drainDecoder(AVFrame* frame) {
        bool any = false;
        while (avcodec_receive_frame(m_codec.get(), frame) >= 0) {
            any = true;
            const bool kept = deliver(frame);
            av_frame_unref(frame);
            if (!kept)
                break;
        }
        return any;
    }

    std::shared_ptr<PlayerState> m_shared;
    // Used by fetch(); openInput() copies it into each format context.
    AVIOInterruptCB m_interrupt{};
    ffmpeg::FormatContextPtr m_format;
    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::ResamplerPtr m_resampler;
    int m_stream = -1;
    // Set for each connection by openDecoder(); applySeek() ignores seeks while it is true.
    bool m_live = true;
    int m_inRate = 0;
    int m_inFormat = -1;
    // Released in the destructor and replaced in makeResampler().
    AVChannelLayout m_inLayout{};
    std::vector<float> m_converted;
    QByteArray m_lastIcy;

public:
    ~StreamDecoder() { av_channel_layout_uninit(&m_inLayout); }
};

} // namespace

// Only sets up the poll timer. Nothing connects or opens until play().
StreamPlayer::StreamPlayer(QUrl url, StreamPlayerOptions options, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_options(std::move(options))
    , m_shared(std::make_shared<stream::PlayerState>()) {
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &StreamPlayer::poll);
}

// stop is set first so the decoder's waits and FFmpeg I/O return. The output is stopped before the
// join, so neither thread outlives the object.
StreamPlayer::~StreamPlayer() {
    m_shared->stop = true;
    if (m_output)
        m_output->stop();
    if (m_decoder.joinable())
        m_decoder.join();
}

bool StreamPlayer::isPlayable() const {
    return stream::isStreamUrl(m_url);
}

// m_failed makes every later play() return at once.
void StreamPlayer::fail(const QString& error) {
    m_failed = true;
    m_rate = 0.0;
    m_error = error;
    Q_EMIT errorTextChanged(error);
    Q_EMIT failed(error);
}

// After the first start, play() only unpauses. For example, at 48000 Hz with a 1024-frame block
// and default options, keepUpFrames is max(12000, 1024) = 12000 and the ring holds max(192000,
// 4096) = 192000 frames, which is 384000 floats.
void StreamPlayer::play() {
    if (m_failed)
        return;
    m_rate = 1.0;
    if (m_started) {
        m_shared->paused = false;
        return;
    }
    if (!isPlayable()) {
        fail(QStringLiteral("Only http and https streams can be played"));
        return;
    }
    std::string error;
    if (m_options.output) {
        m_output = m_options.output(&error);
    } else {
        std::string notice;
        m_output = createAudioOutput(qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT").toStdString(),
                                     &notice, &error);
    }
    if (!m_output) {
        fail(QString::fromStdString(error));
        return;
    }
    const double rate = m_output->format().sampleRate;
    const auto block = std::size_t(m_output->maxBlockFrames());
    stream::PlayerState& shared = *m_shared;
    shared.outputRate = int(rate);
    shared.keepUpFrames = std::max(std::size_t(m_options.keepUpSeconds * rate), block);
    // At least four output blocks, so the ring always holds more than the keep-up level's
    // one-block minimum.
    const std::size_t ringFrames = std::max(std::size_t(m_options.bufferSeconds * rate), 4 * block);
    shared.ring = std::make_unique<SpscRing>(ringFrames * kChannels);
    shared.url = m_url.toString(QUrl::FullyEncoded).toStdString();
    shared.userAgent = m_options.userAgent.toStdString();
    shared.maxRedirects = m_options.maxRedirects;
    shared.readTimeoutUs =
        std::chrono::duration_cast<std::chrono::microseconds>(m_options.readTimeout).count();
    // Built before the thread starts, since fillOptions() reads its path on every open.
    shared.trust = std::make_unique<TrustFile>(m_options.caFile);
    shared.lastDataMs = nowMs();
    shared.paused = false;
    ffmpeg::quietLog();
    m_started = true;
    // The output starts once there is audio to give it: a first block rendered from an empty
    // ring would hold the first sound back by a whole block period.
    shared.ready = [this] {
        QMetaObject::invokeMethod(
            this, [this] { startOutput(); }, Qt::QueuedConnection);
    };
    // The thread keeps its own reference to the shared state. The StreamDecoder lives on that
    // thread's stack for the whole run.
    m_decoder = std::thread([state = m_shared] { StreamDecoder(state).run(); });
    m_poll.start();
    // An immediate poll reports the starting state without waiting for the first tick.
    poll();
}

// The isRunning check keeps a repeated ready call from starting the output twice. The callback
// holds the shared state, so render() always has its PlayerState.
void StreamPlayer::startOutput() {
    std::string error;
    if (!m_output->isRunning() &&
        !m_output->start([state = m_shared](float* out, int frames) { state->render(out, frames); },
                         &error))
        fail(QString::fromStdString(error));
}

// An output that has not started yet is left for the ready callback to start. The ring is
// untouched, so the buffered audio plays on.
void StreamPlayer::restartOutput() {
    if (!m_output || !m_output->isRunning())
        return;
    m_output->stop();
    startOutput();
}

// render() gives silence while paused, and the decoder keeps filling until the ring is full.
void StreamPlayer::pause() {
    m_rate = 0.0;
    m_shared->paused = true;
}

// For example, a positionBase of 30 and 96000 frames played at 48000 Hz give 32 s.
double StreamPlayer::currentTime() const {
    if (!m_started || m_shared->outputRate <= 0)
        return 0.0;
    return m_shared->positionBase.load() +
           double(m_shared->framesPlayed.load()) / double(m_shared->outputRate);
}

// Ignored until poll() has seen a finite duration. The clamp turns seek(-5) into 0 and seek(999)
// on a 180 s stream into 180, and m_ended is cleared so didPlayToEnd() can fire again.
void StreamPlayer::seek(double seconds) {
    if (!m_duration)
        return;
    m_shared->seekTo = std::clamp(seconds, 0.0, *m_duration);
    m_ended = false;
}

// Empty means buffering and not yet ended. Full means less than 1024 frames of room left in the
// ring.
void StreamPlayer::poll() {
    stream::PlayerState& shared = *m_shared;
    const bool ended = shared.ended.load();
    const bool empty = shared.buffering.load() && !ended;
    const bool full = shared.ring->writeAvailable() < std::size_t(kChannels) * 1024;
    // Becoming empty is reported first and refilling last, so a listener that follows the
    // latest report shows the right state.
    if (empty && !m_bufferEmpty) {
        m_likelyToKeepUp = false;
        m_bufferEmpty = true;
        Q_EMIT playbackBufferEmptyChanged(true);
    }
    // m_likelyToKeepUp starts false, so the first poll that finds audio reports both signals even
    // if the buffer was never reported empty.
    if (!empty && !m_likelyToKeepUp) {
        m_bufferEmpty = false;
        m_likelyToKeepUp = true;
        Q_EMIT playbackBufferEmptyChanged(false);
        Q_EMIT playbackLikelyToKeepUpChanged(true);
    }
    if (full != m_bufferFull) {
        m_bufferFull = full;
        Q_EMIT playbackBufferFullChanged(full);
    }
    // A stall needs an empty buffer while playing and no packet for stallAfter; reading resets it,
    // even without decoded audio.
    const bool stalled =
        empty && m_rate > 0 && nowMs() - shared.lastDataMs.load() >= m_options.stallAfter.count();
    if (stalled != m_stalled) {
        m_stalled = stalled;
        Q_EMIT stalledChanged(stalled);
    }
    {
        QString title;
        QString error;
        bool titleChanged = false;
        bool errorChanged = false;
        {
            // The texts are copied under the lock, and the signals go out only after it is
            // released.
            std::lock_guard lock(shared.textMutex);
            if (shared.titleGeneration != m_titleGeneration) {
                m_titleGeneration = shared.titleGeneration;
                title = shared.title;
                titleChanged = true;
            }
            if (shared.errorGeneration != m_errorGeneration) {
                m_errorGeneration = shared.errorGeneration;
                error = shared.error;
                errorChanged = true;
            }
        }
        if (titleChanged && title != m_title) {
            m_title = title;
            Q_EMIT streamTitleChanged(title);
        }
        // A new generation whose text equals what was last reported, such as a message already set
        // by fail(), sends no signal.
        if (errorChanged && error != m_error) {
            m_error = error;
            Q_EMIT errorTextChanged(error);
        }
    }
    const qint64 durationUs = shared.durationUs.load();
    // Microseconds become seconds, so 183500000 gives 183.5; -1, for live or not yet open, gives
    // none.
    const std::optional<double> duration =
        durationUs > 0 ? std::optional<double>(double(durationUs) / AV_TIME_BASE) : std::nullopt;
    if (duration != m_duration) {
        m_duration = duration;
        Q_EMIT durationChanged();
    }
    if (!m_audioStarted && shared.audioStarted.load()) {
        m_audioStarted = true;
        Q_EMIT audioStarted();
    }
    // Reported once per end; seek() clears m_ended so a later end is reported again.
    if (ended && !m_ended) {
        m_ended = true;
        Q_EMIT didPlayToEnd();
    }
}

} // namespace tonewell
