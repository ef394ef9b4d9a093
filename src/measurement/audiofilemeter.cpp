#include "measurement/audiofilemeter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace quorla {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr double kNoIntegrated = -70.0; // LUFS: what the filter tells while no block passed

// FFmpeg's log goes to the run of the thread that logged it; only errors are kept.
thread_local std::vector<std::string>* tLog = nullptr;

void logToRun(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > AV_LOG_ERROR || !tLog)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(avcl, level, fmt, vl, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return;
    tLog->push_back(std::move(text));
    if (tLog->size() > AudioFileMeter::kMaxProblems)
        tLog->erase(tLog->begin());
}

void installLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logToRun); });
}

// Sends the thread's FFmpeg errors to `log` while it lives.
struct LogScope {
    explicit LogScope(std::vector<std::string>* log) : previous(tLog) { tLog = log; }
    ~LogScope() { tLog = previous; }
    std::vector<std::string>* previous;
};

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A number the filters wrote with printf in the C library's locale, which may use a comma.
double metadataNumber(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (!entry || !entry->value)
        return std::numeric_limits<double>::quiet_NaN();
    std::string text(entry->value);
    std::replace(text.begin(), text.end(), ',', '.');
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    double value = std::numeric_limits<double>::quiet_NaN();
    const std::from_chars_result read = std::from_chars(begin, text.c_str() + text.size(), value);
    return read.ec == std::errc() ? value : std::numeric_limits<double>::quiet_NaN();
}

// The file as libavformat reads it: read and seek on our own descriptor, so that a wait for
// data (a FIFO whose writer is slow) looks at the cancel flag every kPollMs.
struct FileSource {
    static constexpr int kPollMs = 50;
    static constexpr int kBufferSize = 64 * 1024;

    int fd = -1;
    bool regular = false; // a regular file: it seeks and a read never waits
    const std::atomic<bool>* cancel = nullptr;

    ~FileSource() {
        if (fd >= 0)
            ::close(fd);
    }
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* source = static_cast<FileSource*>(opaque);
        for (;;) {
            if (source->cancelled())
                return AVERROR_EXIT;
            if (!source->regular) {
                pollfd ready{source->fd, POLLIN, 0};
                const int polled = ::poll(&ready, 1, kPollMs);
                if (polled < 0 && errno != EINTR)
                    return AVERROR(errno);
                if (polled <= 0)
                    continue;
            }
            const ssize_t n = ::read(source->fd, buffer, std::size_t(size));
            if (n > 0)
                return int(n);
            if (n == 0)
                return AVERROR_EOF;
            if (errno != EINTR && errno != EAGAIN)
                return AVERROR(errno);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* source = static_cast<FileSource*>(opaque);
        if (!source->regular)
            return -1;
        if (whence == AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(source->fd, &info) == 0 ? int64_t(info.st_size) : -1;
        }
        return ::lseek(source->fd, offset, whence & ~AVSEEK_FORCE);
    }
};

// The length (s) a RIFF WAV header claims for `block` bytes a frame at `rate`, where its data
// chunk runs past the end of the file (`size` bytes); nothing where it does not, or where the
// header tells no length (a WAV written as a stream says 0 or 0xFFFFFFFF).
std::optional<double> truncatedWavClaim(int fd, std::int64_t size, int block, int rate) {
    const auto le32 = [](const unsigned char* b) {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    };
    unsigned char head[12];
    if (block <= 0 || rate <= 0 || ::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    constexpr int kMaxChunks = 64; // before the data: format, facts, lists of tags
    std::int64_t at = sizeof head;
    for (int i = 0; i < kMaxChunks && at + 8 <= size; ++i) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, sizeof chunk, off_t(at)) != ssize_t(sizeof chunk))
            return std::nullopt;
        const std::uint32_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (length == 0 || length == 0xFFFFFFFFu || at + 8 + std::int64_t(length) <= size)
                return std::nullopt;
            return double(length / std::uint32_t(block)) / rate;
        }
        at += 8 + std::int64_t(length) + (length & 1);
    }
    return std::nullopt;
}

// The true peak of every 100 ms block, per channel (dBFS), from the audio upsampled to
// kPeakRate in planar doubles: the highest magnitude of each block's samples.
class PeakScan {
public:
    static constexpr int kBlockSamples = 19200; // AudioFileMeter::kPeakRate * kBlock
    static_assert(kBlockSamples == AudioFileMeter::kPeakRate / 10, "100 ms at the peak rate");

    // Takes a frame's samples; each block completed goes to `peaks`.
    void add(const AVFrame* frame, std::deque<std::vector<double>>* peaks) {
        const int channels = frame->ch_layout.nb_channels;
        if (highest_.size() != std::size_t(std::max(0, channels)))
            highest_.assign(std::size_t(std::max(0, channels)), 0.0);
        for (int at = 0; at < frame->nb_samples;) {
            const int n = std::min(frame->nb_samples - at, kBlockSamples - filled_);
            for (int c = 0; c < channels; ++c) {
                const double* samples = reinterpret_cast<const double*>(frame->extended_data[c]);
                double high = highest_[std::size_t(c)];
                for (int i = at; i < at + n; ++i)
                    high = std::max(high, std::fabs(samples[i]));
                highest_[std::size_t(c)] = high;
            }
            at += n;
            filled_ += n;
            if (filled_ == kBlockSamples)
                emit(peaks);
        }
    }
    // The last block, when some of it was filled.
    void finish(std::deque<std::vector<double>>* peaks) {
        if (filled_ > 0)
            emit(peaks);
    }

private:
    void emit(std::deque<std::vector<double>>* peaks) {
        std::vector<double> block(highest_.size());
        for (std::size_t c = 0; c < block.size(); ++c)
            block[c] = highest_[c] > 0 ? 20 * std::log10(highest_[c]) : kNone;
        peaks->push_back(std::move(block));
        std::fill(highest_.begin(), highest_.end(), 0.0);
        filled_ = 0;
    }

    std::vector<double> highest_; // per channel, linear, in the block so far
    int filled_ = 0;              // samples of the block so far
};

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

} // namespace

struct AudioFileMeter::Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* loudSink = nullptr;
    AVFilterContext* peakSink = nullptr;
    AVStream* stream = nullptr;
    std::int64_t origin = 0; // the stream's start, in its time base
    FileSource source_;
    AVIOContext* io = nullptr;

    ~Av() {
        avfilter_graph_free(&graph);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    bool buildGraph(const AVFrame* frame, std::string* error) {
        avfilter_graph_free(&graph);
        graph = avfilter_graph_alloc();
        if (!graph) {
            *error = "out of memory";
            return false;
        }
        graph->nb_threads = 1; // each run is one worker
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        char layoutName[128] = {};
        av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
        av_channel_layout_uninit(&layout);
        const char* formatName = av_get_sample_fmt_name(AVSampleFormat(frame->format));
        char args[512];
        std::snprintf(
            args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
            frame->sample_rate, frame->sample_rate, formatName ? formatName : "s16", layoutName);
        int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args,
                                               nullptr, graph);
        if (ret >= 0)
            ret = avfilter_graph_create_filter(&loudSink, avfilter_get_by_name("abuffersink"),
                                               "loudness", nullptr, nullptr, graph);
        if (ret >= 0)
            ret = avfilter_graph_create_filter(&peakSink, avfilter_get_by_name("abuffersink"),
                                               "peaks", nullptr, nullptr, graph);
        if (ret < 0) {
            *error = "cannot set up the measurement: " + errorText(ret);
            return false;
        }
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        AVFilterInOut* peakIn = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("loudness");
        inputs->filter_ctx = loudSink;
        inputs->next = peakIn;
        peakIn->name = av_strdup("peaks");
        peakIn->filter_ctx = peakSink;
        // The audio goes to both in doubles, as the loudness filter takes it; the peaks are
        // upsampled in doubles too, as that filter does it: in the stream's own format (16
        // bits, say) a peak between samples above full scale would be clipped. Planar, so that
        // run() finds each channel's peaks in one plane.
        char description[256];
        std::snprintf(description, sizeof description,
                      "[in]aformat=sample_fmts=dbl,asplit=2[l][p];[l]ebur128=metadata=1[loudness];"
                      "[p]aresample=%d:osf=dblp,aformat=sample_fmts=dblp[peaks]",
                      kPeakRate);
        ret = avfilter_graph_parse_ptr(graph, description, &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (ret >= 0)
            ret = avfilter_graph_config(graph, nullptr);
        if (ret < 0) {
            *error = "cannot set up the measurement: " + errorText(ret);
            return false;
        }
        return true;
    }
};

AudioFileMeter::AudioFileMeter() : av_(std::make_unique<Av>()) {
    installLog();
}

AudioFileMeter::~AudioFileMeter() = default;

bool AudioFileMeter::open(const std::string& path, int stream, const std::atomic<bool>* cancel,
                          std::string* error) {
    std::vector<std::string> log;
    LogScope scope(&log);
    const auto fail = [&](std::string why) {
        *error = log.empty() ? std::move(why) : log.back();
        return false;
    };
    // Opened here, not by FFmpeg's protocols, so that no name is taken for another protocol
    // and a wait for data can be cancelled. (Opening a FIFO waits for its writer.)
    FileSource& source = av_->source_;
    source.cancel = cancel;
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(source.fd, &info) == 0 && S_ISDIR(info.st_mode))
        return fail("it is a folder");
    source.regular = S_ISREG(info.st_mode);
    auto* buffer = static_cast<unsigned char*>(av_malloc(FileSource::kBufferSize));
    av_->io = avio_alloc_context(buffer, FileSource::kBufferSize, 0, &source, &FileSource::read,
                                 nullptr, &FileSource::seek);
    av_->format = avformat_alloc_context();
    if (!buffer || !av_->io || !av_->format)
        return fail("out of memory");
    av_->io->seekable = source.regular ? AVIO_SEEKABLE_NORMAL : 0;
    av_->format->pb = av_->io;
    av_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The name is only a hint for the format, as its suffix.
    int ret = avformat_open_input(&av_->format, path.c_str(), nullptr, nullptr);
    if (ret < 0)
        return fail(errorText(ret));
    ret = avformat_find_stream_info(av_->format, nullptr);
    if (ret < 0)
        return fail(errorText(ret));
    const AVCodec* decoder = nullptr;
    if (stream < 0) {
        ret = av_find_best_stream(av_->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (ret < 0)
            return fail(ret == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio"
                                                         : "it holds no audio stream");
        stream = ret;
    } else {
        if (stream >= int(av_->format->nb_streams))
            return fail("it has no stream " + std::to_string(stream) + " (it has " +
                        std::to_string(av_->format->nb_streams) + ")");
        if (av_->format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            return fail("its stream " + std::to_string(stream) + " is not audio");
        decoder = avcodec_find_decoder(av_->format->streams[stream]->codecpar->codec_id);
        if (!decoder)
            return fail("no decoder for its stream " + std::to_string(stream));
    }
    av_->stream = av_->format->streams[stream];
    // Nothing but the chosen stream is read into packets worth keeping.
    for (unsigned i = 0; i < av_->format->nb_streams; ++i)
        if (int(i) != stream)
            av_->format->streams[i]->discard = AVDISCARD_ALL;
    av_->codec = avcodec_alloc_context3(decoder);
    if (!av_->codec)
        return fail("out of memory");
    ret = avcodec_parameters_to_context(av_->codec, av_->stream->codecpar);
    if (ret < 0)
        return fail(errorText(ret));
    av_->codec->pkt_timebase = av_->stream->time_base;
    av_->codec->thread_count = 1; // the runs are the workers
    ret = avcodec_open2(av_->codec, decoder, nullptr);
    if (ret < 0)
        return fail(errorText(ret));
    av_->origin = av_->stream->start_time != AV_NOPTS_VALUE ? av_->stream->start_time : 0;

    stream_.index = stream;
    stream_.codec = decoder->name;
    stream_.channels = av_->codec->ch_layout.nb_channels;
    stream_.sampleRate = av_->codec->sample_rate;
    if (av_->stream->duration != AV_NOPTS_VALUE && av_->stream->duration > 0)
        stream_.headerDuration = double(av_->stream->duration) * av_q2d(av_->stream->time_base);
    else if (av_->format->duration != AV_NOPTS_VALUE && av_->format->duration > 0) {
        // Some containers (Matroska, MP4) count the file's duration from 0 while the audio
        // starts later: the part before the start is not the audio's. Where it is, this
        // tells too little, which only evens the split less well; too much would be warned of.
        double duration = double(av_->format->duration) / AV_TIME_BASE;
        const double start = double(av_->origin) * av_q2d(av_->stream->time_base);
        if (start > 0 && duration > start)
            duration -= start;
        stream_.headerDuration = duration;
    }
    if (source.regular && std::strcmp(av_->format->iformat->name, "wav") == 0)
        stream_.claimedDuration =
            truncatedWavClaim(source.fd, std::int64_t(info.st_size),
                              av_->stream->codecpar->block_align, stream_.sampleRate);
    stream_.seekable = source.regular && !(av_->format->iformat->flags & AVFMT_NOTIMESTAMPS);
    return true;
}

bool AudioFileMeter::run(double from, double countFrom, std::optional<double> until,
                         const std::atomic<bool>& cancel,
                         const std::function<void(std::vector<MeterBlock>&&)>& blocks,
                         MeterRunOutcome* outcome) {
    LogScope scope(&outcome->problems);
    Av& av = *av_;
    if (!av.codec) {
        outcome->error = "not open";
        return false;
    }
    const AVRational tb = av.stream->time_base;
    // After a seek, the samples before `from` are dropped, once the rate is known.
    bool trimming = from > 0;
    if (from > 0) {
        const std::int64_t ts = av.origin + av_rescale_q(std::llround(from * AV_TIME_BASE),
                                                         AVRational{1, AV_TIME_BASE}, tb);
        const int ret = av_seek_frame(av.format, av.stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (ret < 0) {
            outcome->error = "cannot seek in it: " + errorText(ret);
            return false;
        }
        avcodec_flush_buffers(av.codec);
    }

    FramePtr frame(av_frame_alloc());
    FramePtr out(av_frame_alloc());
    AVPacket* packet = av_packet_alloc();
    std::deque<MeterBlock> loud;           // blocks waiting for their peaks
    std::deque<std::vector<double>> peaks; // peaks waiting for their blocks
    PeakScan peakScan;
    std::vector<MeterBlock> batch;
    std::int64_t emitted = 0;
    std::int64_t decodedSamples = 0;
    int rate = 0;
    bool reachedEnd = false; // a block past `until` was measured
    // What this run tells of the file is what lies in its stretch, by the file's own
    // timestamps (s from the stream's start), so that runs side by side count each packet and
    // each sample once between them: those before belong to the run before, those after to
    // the next. Without a timestamp, a thing is counted.
    const auto inside = [&](std::int64_t ts) {
        if (ts == AV_NOPTS_VALUE)
            return true;
        const double at = double(ts - av.origin) * av_q2d(tb);
        return (countFrom <= 0 || at >= countFrom - 1e-6) && (!until || at < *until - 1e-6);
    };
    bool inStretch = true; // the packet last read
    const auto damaged = [&] {
        if (inStretch)
            ++outcome->decodeErrors;
    };
    std::int64_t stretchSamples = 0; // decoded in the stretch
    // The samples of a frame that lie in the stretch, once the rate is known: a frame may
    // straddle its start or end, and runs that started elsewhere cut the audio into frames at
    // other places.
    const auto samplesInside = [&](const AVFrame* f) -> std::int64_t {
        const std::int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return f->nb_samples;
        const std::int64_t first = av_rescale_q(ts - av.origin, tb, AVRational{1, rate});
        const std::int64_t low =
            countFrom <= 0 ? first : std::max(first, std::int64_t(std::llround(countFrom * rate)));
        const std::int64_t high =
            until ? std::min(first + f->nb_samples, std::int64_t(std::llround(*until * rate)))
                  : first + f->nb_samples;
        return std::max<std::int64_t>(0, high - low);
    };
    std::string error;
    bool graphFailed = false;

    const auto drain = [&] {
        while (av_buffersink_get_frame(av.loudSink, out.get()) >= 0) {
            // The filter passes a last part of under 100 ms on without measuring it.
            if (!av_dict_get(out->metadata, "lavfi.r128.M", nullptr, 0)) {
                av_frame_unref(out.get());
                continue;
            }
            MeterBlock block;
            const auto level = [](double v) { return v <= kSilence ? kNone : v; };
            block.momentary = level(metadataNumber(out->metadata, "lavfi.r128.M"));
            block.shortTerm = level(metadataNumber(out->metadata, "lavfi.r128.S"));
            const double i = metadataNumber(out->metadata, "lavfi.r128.I");
            block.integrated = i <= kNoIntegrated ? kNone : i;
            block.range = metadataNumber(out->metadata, "lavfi.r128.LRA");
            av_frame_unref(out.get());
            loud.push_back(std::move(block));
        }
        while (av_buffersink_get_frame(av.peakSink, out.get()) >= 0) {
            peakScan.add(out.get(), &peaks);
            av_frame_unref(out.get());
        }
        while (!loud.empty() && !peaks.empty() && !reachedEnd) {
            MeterBlock block = std::move(loud.front());
            loud.pop_front();
            block.peaks = std::move(peaks.front());
            peaks.pop_front();
            ++emitted;
            block.end = from + double(emitted) * kBlock;
            if (until && block.end > *until + 1e-6)
                reachedEnd = true;
            batch.push_back(std::move(block));
            if (batch.size() >= std::size_t(kBlocksPerBatch)) {
                blocks(std::move(batch));
                batch.clear();
            }
        }
    };

    const auto push = [&](AVFrame* decoded) {
        if (graphFailed)
            return;
        if (!av.graph) {
            rate = decoded->sample_rate;
            if (rate <= 0 || !av.buildGraph(decoded, &error)) {
                graphFailed = true;
                if (error.empty())
                    error = "no sample rate";
                return;
            }
        }
        stretchSamples += samplesInside(decoded);
        AVFrame* pushed = decoded;
        FramePtr trimmed;
        if (trimming) {
            const std::int64_t pts = decoded->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                const std::int64_t start = av_rescale_q(pts - av.origin, tb, AVRational{1, rate});
                const std::int64_t skip = std::llround(from * rate) - start;
                if (skip >= decoded->nb_samples)
                    return;
                if (skip > 0) {
                    trimmed.reset(av_frame_alloc());
                    trimmed->format = decoded->format;
                    trimmed->sample_rate = decoded->sample_rate;
                    av_channel_layout_copy(&trimmed->ch_layout, &decoded->ch_layout);
                    trimmed->nb_samples = decoded->nb_samples - int(skip);
                    if (av_frame_get_buffer(trimmed.get(), 0) < 0)
                        return;
                    av_samples_copy(trimmed->extended_data, decoded->extended_data, 0, int(skip),
                                    trimmed->nb_samples, decoded->ch_layout.nb_channels,
                                    AVSampleFormat(decoded->format));
                    pushed = trimmed.get();
                }
            }
            trimming = false;
        }
        pushed->pts = decodedSamples;
        decodedSamples += pushed->nb_samples;
        const int ret = av_buffersrc_add_frame_flags(av.source, pushed, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret < 0) {
            // A stream that changes its layout or rate midway: the rest is not measured.
            error = "its audio changed format midway: " + errorText(ret);
            graphFailed = true;
            return;
        }
        drain();
    };

    const auto receive = [&] {
        for (;;) {
            const int ret = avcodec_receive_frame(av.codec, frame.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0) {
                damaged();
                return;
            }
            push(frame.get());
            av_frame_unref(frame.get());
        }
    };

    bool flushed = false;
    while (!cancel.load(std::memory_order_relaxed) && !reachedEnd && !graphFailed) {
        const int ret = av_read_frame(av.format, packet);
        if (ret < 0) {
            if (ret != AVERROR_EOF && !(av.format->pb && avio_feof(av.format->pb)))
                damaged(); // a read error ends the file here
            avcodec_send_packet(av.codec, nullptr);
            receive();
            flushed = true;
            break;
        }
        if (packet->stream_index == av.stream->index) {
            inStretch = inside(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            const int sent = avcodec_send_packet(av.codec, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                damaged();
            receive();
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    outcome->decodedSamples = rate > 0 ? stretchSamples : 0;
    outcome->decodedRate = rate;
    if (cancel.load()) {
        outcome->cancelled = true;
        return false;
    }
    if (av.graph && !graphFailed && flushed) {
        // The end: the filters flush what they hold.
        if (av_buffersrc_add_frame_flags(av.source, nullptr, 0) >= 0)
            drain();
    }
    // Peaks after the last whole block: the audio's tail, under 100 ms.
    peakScan.finish(&peaks);
    for (const std::vector<double>& p : peaks) {
        if (outcome->tailPeaks.size() < p.size())
            outcome->tailPeaks.resize(p.size(), kNone);
        for (std::size_t c = 0; c < p.size(); ++c)
            outcome->tailPeaks[c] = std::max(outcome->tailPeaks[c], p[c]);
    }
    if (!batch.empty())
        blocks(std::move(batch));
    if (graphFailed && emitted == 0) {
        outcome->error = error;
        return false;
    }
    if (graphFailed)
        outcome->problems.push_back(error);
    return true;
}

std::string AudioFileMeter::libraryVersions() {
    const auto v = [](const char* name, unsigned version) {
        return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
               std::to_string(AV_VERSION_MINOR(version)) + "." +
               std::to_string(AV_VERSION_MICRO(version));
    };
    return v("libavformat", avformat_version()) + ", " + v("libavcodec", avcodec_version()) + ", " +
           v("libavfilter", avfilter_version()) + ", " + v("libswresample", swresample_version()) +
           ", " + v("libavutil", avutil_version());
}

} // namespace quorla
