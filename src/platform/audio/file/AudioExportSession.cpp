/*
 * Exports a range of an audio file as an M4A clip, applying volume ramps, titling it, and copying
 * artist, album and cover from the source's tags. run() encodes into a temporary file and only at
 * the end moves it to the output path, never replacing an existing file. encode() splits the work
 * between two threads: a decoder thread reads source blocks, applies the ramps and hands them
 * through a bounded BlockQueue to the calling thread, which converts them to at most stereo 48 kHz
 * and writes them. Status, progress and cancellation are atomics, while failure and error sit
 * behind a mutex so they can be read while an export runs.
 */
#include "platform/audio/file/AudioExportSession.h"

#include "platform/audio/file/AudioFile.h"
#include "platform/audio/file/AudioFileWriter.h"
#include "platform/audio/file/FFmpegHandles.h"
#include "platform/files/TemporaryFile.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <system_error>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

namespace tonewell {

namespace {

// The output bit rate is this times the output channel count: 192000 for stereo, 96000 for mono.
constexpr int64_t kBitRatePerChannel = 96000;
constexpr double kHighestRate = 48000;
constexpr int kHighestChannels = 2;
/// Frames decoded at a time, and how many such blocks may wait for the encoder.
constexpr int64_t kBlockFrames = 8192;
// With 8192-frame blocks, at most 8 × 8192 = 65536 source frames wait between the threads, however
// long the range is.
constexpr std::size_t kQueuedBlocks = 8;

// Text for an errno value, used in the messages a user reads.
std::string systemText(int code) {
    return std::generic_category().message(code);
}

/// The blocks the decoder thread hands to the encoding one, with their end and any error.
class BlockQueue {
public:
    /// Waits for room; false once the consumer has stopped.
    bool push(std::vector<float> block) {
        std::unique_lock lock(m_mutex);
        // Blocks the decoder while eight blocks are queued; stop() wakes it so it gives up rather
        // than waiting for a consumer that has left.
        m_changed.wait(lock, [&] { return m_stopped || m_blocks.size() < kQueuedBlocks; });
        if (m_stopped)
            return false;
        m_blocks.push_back(std::move(block));
        m_changed.notify_all();
        return true;
    }
    // Marks the end of the stream; the consumer reads the error through error() only after pop()
    // has drained the queue.
    void finish(AudioError error = {}) {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }
    /// The next block; false at the end.
    bool pop(std::vector<float>& block) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended || !m_blocks.empty(); });
        // Blocks queued before finish() are still handed out, so false means ended and empty.
        if (m_blocks.empty())
            return false;
        block = std::move(m_blocks.front());
        m_blocks.pop_front();
        // Wakes a push() that is waiting for room.
        m_changed.notify_all();
        return true;
    }
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    AudioError error() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_blocks;
    bool m_ended = false;
    bool m_stopped = false;
    AudioError m_error;
};

/// A ramp in frames of the source: gain `from` on frame `first`, `to` on frame `last`.
struct FrameRamp {
    int64_t first;
    int64_t last;
    float from;
    float to;
};

// Converts ramps in seconds to source frames. For example, start 1.0 s and duration 0.5 s at 48000
// Hz give first 48000, end 72000 and last 71999; a ramp that rounds to no frames is dropped.
std::vector<FrameRamp> frameRamps(const std::vector<AudioExportSession::VolumeRamp>& ramps,
                                  double rate) {
    std::vector<FrameRamp> frames;
    for (const AudioExportSession::VolumeRamp& ramp : ramps) {
        // Both ends are rounded, so a ramp that ends where the range ends ends on its last frame.
        const int64_t first = std::llround(ramp.start * rate);
        const int64_t end = std::llround((ramp.start + ramp.duration) * rate);
        if (end > first)
            frames.push_back({first, end - 1, ramp.startVolume, ramp.endVolume});
    }
    // Sorted by first frame so that applyRamps can stop at the first ramp that has not started
    // yet.
    std::sort(frames.begin(), frames.end(),
              [](const FrameRamp& a, const FrameRamp& b) { return a.first < b.first; });
    return frames;
}

/// Multiplies each frame of `block` (starting at source frame `position`) by its volume.
void applyRamps(std::vector<float>& block, int channels, int64_t position,
                const std::vector<FrameRamp>& ramps) {
    const int64_t frames = int64_t(block.size()) / channels;
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t frame = position + i;
        float gain = 1;
        // Every ramp that has started is visited in order, so where ramps overlap the
        // latest-starting one decides the gain, and after a ramp ends its `to` holds until another
        // starts.
        for (const FrameRamp& ramp : ramps) {
            if (ramp.first > frame)
                break;
            // Tested first, so a one-frame ramp (first == last) takes `to` without a division by
            // zero. With first 100, last 200, from 0 and to 1, frame 150 gets t = 0.5 and gain
            // 0.5.
            if (frame >= ramp.last) {
                gain = ramp.to;
            } else {
                const double t = double(frame - ramp.first) / double(ramp.last - ramp.first);
                gain = float(ramp.from + (ramp.to - ramp.from) * t);
            }
        }
        // Frames at unity are not touched, so audio outside the ramps keeps its exact samples.
        if (gain != 1) {
            float* samples = block.data() + i * channels;
            for (int c = 0; c < channels; ++c)
                samples[c] *= gain;
        }
    }
}

/// What the source's tags hold that the clip keeps.
struct SourceTags {
    TagLib::String artist;
    TagLib::String album;
    TagLib::ByteVector cover;
    TagLib::MP4::CoverArt::Format coverFormat = TagLib::MP4::CoverArt::JPEG;
};

TagLib::MP4::CoverArt::Format coverFormat(const TagLib::String& mime,
                                          const TagLib::ByteVector& data) {
    // PNG when either the MIME type or the PNG file signature at the start of the data says so;
    // anything else is tagged as JPEG.
    if (mime == "image/png" || data.startsWith(TagLib::ByteVector("\x89PNG", 4)))
        return TagLib::MP4::CoverArt::PNG;
    return TagLib::MP4::CoverArt::JPEG;
}

void takeId3Cover(TagLib::ID3v2::Tag* tag, SourceTags& tags) {
    if (!tag)
        return;
    // Each picture overwrites the last one kept, but the loop stops at the first front cover, so a
    // front cover wins over other picture types.
    for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"]) {
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            tags.cover = picture->picture();
            tags.coverFormat = coverFormat(picture->mimeType(), tags.cover);
            if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
                return;
        }
    }
}

SourceTags readSourceTags(const std::string& path) {
    SourceTags tags;
    // The second argument skips reading audio properties, because only tags are needed here.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull())
        return tags;
    if (TagLib::Tag* tag = ref.tag()) {
        tags.artist = tag->artist();
        tags.album = tag->album();
    }
    // Where the cover comes from depends on the container: ID3v2 frames for MPEG, WAV and AIFF,
    // the picture list for FLAC and Vorbis, and the covr item for MP4.
    TagLib::File* file = ref.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        takeId3Cover(mpeg->ID3v2Tag(), tags);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        takeId3Cover(wav->ID3v2Tag(), tags);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        takeId3Cover(aiff->tag(), tags);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        const auto pictures = flac->pictureList();
        if (!pictures.isEmpty()) {
            tags.cover = pictures.front()->data();
            tags.coverFormat = coverFormat(pictures.front()->mimeType(), tags.cover);
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        const auto pictures =
            vorbis->tag() ? vorbis->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>();
        if (!pictures.isEmpty()) {
            tags.cover = pictures.front()->data();
            tags.coverFormat = coverFormat(pictures.front()->mimeType(), tags.cover);
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            const auto covers = mp4->tag()->item("covr").toCoverArtList();
            if (!covers.isEmpty()) {
                tags.cover = covers.front().data();
                tags.coverFormat = covers.front().format();
            }
        }
    }
    return tags;
}

bool writeTags(const std::string& path, const std::string& title, const SourceTags& source) {
    // Reopens the encoded file as MP4 to tag it; false if it is not valid MP4 or the save fails.
    TagLib::MP4::File file(path.c_str(), false);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag)
        return false;
    tag->setTitle(TagLib::String(title, TagLib::String::UTF8));
    tag->setArtist(source.artist);
    tag->setAlbum(source.album);
    // With no source cover, no covr item is written.
    if (!source.cover.isEmpty()) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(source.coverFormat, source.cover));
        tag->setItem("covr", TagLib::MP4::Item(covers));
    }
    return file.save();
}

/// Moves `from` to `to` unless `to` exists; 0 or the errno.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is unsupported here; any other error, including
    // EEXIST, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

/// The stream the encoder gets: at most stereo, at most 48 kHz.
AudioFormat encodedFormat(AudioFormat source) {
    // For example, a 96 kHz six-channel source becomes 48 kHz stereo, while 44.1 kHz mono stays as
    // it is.
    return {std::min(source.sampleRate, kHighestRate), std::min(source.channels, kHighestChannels)};
}

/// Interleaved float conversion between layouts and rates; passes frames through when the two
/// formats are the same.
class Converter {
public:
    Converter(AudioFormat from, AudioFormat to)
        : m_to(to) {
        // Equal formats leave m_context empty, so convert() passes input through and failed()
        // stays false.
        if (from == to)
            return;
        AVChannelLayout in{};
        AVChannelLayout out{};
        // Each side gets the default layout for its channel count.
        av_channel_layout_default(&in, from.channels);
        av_channel_layout_default(&out, to.channels);
        SwrContext* context = nullptr;
        swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, int(to.sampleRate), &in,
                            AV_SAMPLE_FMT_FLT, int(from.sampleRate), 0, nullptr);
        m_context.reset(context);
        // A context that fails to initialise is dropped, and failed() then reports it.
        if (m_context && swr_init(context) < 0)
            m_context.reset();
        m_failed = !m_context;
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
    }

    bool failed() const { return m_failed; }

    /// Converts `frames` frames of `in` (none: drains what the resampler holds). Returns the
    /// converted frames, which stay valid until the next call.
    const float* convert(const float* in, int64_t frames, int64_t* converted) {
        if (!m_context) {
            *converted = frames;
            return in;
        }
        // An upper bound on the output frames for this input plus what the resampler still holds,
        // so the buffer sized from it is large enough for swr_convert.
        const int room = swr_get_out_samples(m_context.get(), int(frames));
        m_buffer.resize(std::size_t(std::max(room, 0)) * std::size_t(m_to.channels));
        auto* out = reinterpret_cast<uint8_t*>(m_buffer.data());
        const auto* source = reinterpret_cast<const uint8_t*>(in);
        // A null input with zero frames makes swr_convert flush the samples it has delayed.
        const int done =
            swr_convert(m_context.get(), &out, room, in ? &source : nullptr, int(frames));
        *converted = std::max(done, 0);
        return m_buffer.data();
    }

private:
    AudioFormat m_to;
    ffmpeg::ResamplerPtr m_context;
    std::vector<float> m_buffer;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<AudioExportSession> AudioExportSession::create(const std::string& source,
                                                               AudioError* error) {
    std::unique_ptr<AudioFile> file = AudioFile::open(source, error);
    if (!file)
        return nullptr;
    return std::unique_ptr<AudioExportSession>(new AudioExportSession(source, std::move(file)));
}

AudioExportSession::AudioExportSession(std::string source, std::unique_ptr<AudioFile> file)
    : m_source(std::move(source))
    , m_file(std::move(file)) {
}

// The worker thread uses this object, so it is cancelled and joined before the members are
// destroyed.
AudioExportSession::~AudioExportSession() {
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

double AudioExportSession::duration() const {
    // Length in seconds: source frames divided by the processing sample rate.
    return double(m_file->length()) / m_file->processingFormat().sampleRate;
}

AudioFormat AudioExportSession::sourceFormat() const {
    return m_file->processingFormat();
}

AudioFormat AudioExportSession::outputFormat() const {
    return encodedFormat(sourceFormat());
}

int64_t AudioExportSession::outputBitRate() const {
    return kBitRatePerChannel * outputFormat().channels;
}

AudioExportSession::Failure AudioExportSession::failure() const {
    std::lock_guard lock(m_errorMutex);
    return m_failure;
}

AudioError AudioExportSession::error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

// The failure and error are stored before the status becomes Failed, so a reader who sees Failed
// then finds them.
AudioExportSession::Status AudioExportSession::fail(Failure failure, AudioError error) {
    {
        std::lock_guard lock(m_errorMutex);
        m_failure = failure;
        m_error = std::move(error);
    }
    m_status.store(Status::Failed);
    return Status::Failed;
}

void AudioExportSession::exportAsynchronously(Request request, std::function<void()> completion) {
    // Any previous export's thread is joined before the member is reassigned, since assigning to a
    // joinable std::thread terminates the program.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this, request = std::move(request), done = std::move(completion)] {
        run(request);
        if (done)
            done();
    });
}

AudioExportSession::Status AudioExportSession::run(const Request& request,
                                                   const std::function<void(float)>& progress) {
    m_status.store(Status::Exporting);
    m_progress.store(0);
    const std::string& output = request.outputPath;
    // A session cancelled before starting does no work.
    if (m_cancelled.load()) {
        m_status.store(Status::Cancelled);
        return Status::Cancelled;
    }
    // Checked up front so that an existing file fails before any encoding; the final move checks
    // again, since the name may appear in the meantime.
    if (::access(output.c_str(), F_OK) == 0) {
        return fail(Failure::FileAlreadyExists,
                    {AudioError::Code::Write, output, output + " already exists"});
    }
    std::unique_ptr<TemporaryFile> temporary = TemporaryFile::create(request.temporaryFolder);
    if (!temporary) {
        // errno is read at once, before other calls can change it.
        const int code = errno;
        return fail(Failure::Output, {AudioError::Code::Write, output,
                                      "Cannot write a file in " + request.temporaryFolder + ": " +
                                          systemText(code)});
    }
    temporary->close();
    // On failure encode() has already set the status to Failed or Cancelled.
    if (!encode(request, temporary->path(), progress))
        return m_status.load();

    // Tags go onto the temporary file, so the file only appears at the output path once it is
    // complete.
    if (!writeTags(temporary->path(), request.title, readSourceTags(m_source))) {
        return fail(Failure::Output,
                    {AudioError::Code::Write, output, "Cannot write the tags of " + output});
    }
    if (const int code = moveWithoutReplacing(temporary->path(), output)) {
        // EEXIST means the output name appeared during encoding.
        if (code == EEXIST) {
            return fail(Failure::FileAlreadyExists,
                        {AudioError::Code::Write, output, output + " already exists"});
        }
        return fail(Failure::Output,
                    {AudioError::Code::Write, output,
                     "Cannot move the clip to " + output + ": " + systemText(code)});
    }
    temporary->release();
    m_progress.store(1);
    m_status.store(Status::Completed);
    return Status::Completed;
}

bool AudioExportSession::encode(const Request& request, const std::string& path,
                                const std::function<void(float)>& progress) {
    const AudioFormat source = m_file->processingFormat();
    const AudioFormat target = encodedFormat(source);
    const int64_t length = m_file->length();
    // For example, a start of 2 s and a duration of 3 s at 44100 Hz give first 88200 and end
    // 220500, both clamped to the file's length.
    const int64_t first =
        std::clamp<int64_t>(std::llround(request.start * source.sampleRate), 0, length);
    // A negative duration means everything up to the end of the source.
    const int64_t end = request.duration < 0
                            ? length
                            : std::clamp<int64_t>(std::llround((request.start + request.duration) *
                                                               source.sampleRate),
                                                  first, length);
    if (end <= first) {
        fail(Failure::Source,
             {AudioError::Code::Unsupported, m_source,
              "The range to export is empty: it starts at or after the end of " + m_source});
        return false;
    }

    AudioError error;
    std::unique_ptr<AudioFileWriter> writer =
        AudioFileWriter::create(path, target, AudioFileType::M4a, &error, outputBitRate());
    Converter converter(source, target);
    // A writer error keeps its own code and description but names the output path; a converter
    // failure gets a Write error of its own.
    if (!writer || converter.failed()) {
        if (!writer)
            error.path = request.outputPath;
        fail(Failure::Output, writer ? AudioError{AudioError::Code::Write, request.outputPath,
                                                  "Cannot convert " + m_source + " for AAC"}
                                     : error);
        return false;
    }
    if (!m_file->seek(first)) {
        fail(Failure::Source, {AudioError::Code::Decode, m_source, "Cannot seek in " + m_source});
        return false;
    }

    // Ramps are in source frames because they are applied before conversion.
    const std::vector<FrameRamp> ramps = frameRamps(request.ramps, source.sampleRate);
    BlockQueue queue;
    // Reads the range on its own thread while this thread converts and writes; it ends with
    // finish(), or returns early on a read error or once push() fails after stop().
    std::thread decoder([&] {
        int64_t position = first;
        while (position < end) {
            // Only the last block of the range is shorter than kBlockFrames.
            const int64_t frames = std::min(kBlockFrames, end - position);
            std::vector<float> block(std::size_t(frames * source.channels));
            AudioError readError;
            const int64_t got = m_file->read(block.data(), frames, &readError);
            if (readError) {
                queue.finish(readError);
                return;
            }
            // A read that returns nothing ends the range early, without an error.
            if (got <= 0)
                break;
            block.resize(std::size_t(got * source.channels));
            // The ramps use the block's absolute source position, so block boundaries do not
            // affect them.
            applyRamps(block, source.channels, position, ramps);
            position += got;
            if (!queue.push(std::move(block)))
                return;
        }
        queue.finish();
    });
    // Runs on every return from here on: stop() releases a decoder blocked in push(), and the join
    // guarantees it no longer touches the queue, m_file or the locals it captured by reference.
    struct JoinDecoder {
        BlockQueue& queue;
        std::thread& thread;
        ~JoinDecoder() {
            queue.stop();
            thread.join();
        }
    } joinDecoder{queue, decoder};

    std::vector<float> block;
    int64_t done = 0;
    const double total = double(end - first);
    while (queue.pop(block)) {
        // Cancellation is checked once per block, so it takes effect within one block of 8192
        // frames.
        if (m_cancelled.load()) {
            writer->abort();
            m_status.store(Status::Cancelled);
            return false;
        }
        int64_t frames = 0;
        const float* converted =
            converter.convert(block.data(), int64_t(block.size()) / source.channels, &frames);
        if (!writer->write(converted, frames, &error)) {
            error.path = request.outputPath;
            fail(Failure::Output, error);
            return false;
        }
        // Progress counts source frames consumed: 8192 of a 88200-frame range gives about 0.093.
        done += int64_t(block.size()) / source.channels;
        m_progress.store(float(double(done) / total));
        if (progress)
            progress(m_progress.load());
    }
    // A read error reaches this point only after the queue has drained, and it discards the
    // partial output.
    if (const AudioError readError = queue.error()) {
        writer->abort();
        fail(Failure::Source, readError);
        return false;
    }
    // Cancellation during the last block is still honoured before the flush and the finish.
    if (m_cancelled.load()) {
        writer->abort();
        m_status.store(Status::Cancelled);
        return false;
    }
    int64_t frames = 0;
    // Writes out what the resampler still holds; in the pass-through case this is zero frames.
    const float* rest = converter.convert(nullptr, 0, &frames);
    if (!writer->write(rest, frames, &error) || !writer->finish(&error)) {
        error.path = request.outputPath;
        fail(Failure::Output, error);
        return false;
    }
    return true;
}

} // namespace tonewell
