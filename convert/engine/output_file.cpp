#include "convert/engine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "convert/convopt.h"
#include "dvdsource/settings.h"
#include "platform/discnames.h"

namespace {

std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A file-size limit sends SIGXFSZ, which ends the process unless ignored; ignored, the write fails
// with EFBIG and the run ends with its box like any other write failure.
void ignore_file_size_signal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

int create_temporary_beside(const std::string &name, std::string *temp)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static const char kMark[] = ".tmp-";
    constexpr size_t kSuffix = sizeof kMark - 1 + 6;
    const size_t slash = name.find_last_of('/');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = name;
    const long limit = pathconf(folder_of(name).c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
    if (longest > kSuffix && name.size() - baseStart + kSuffix > longest) {
        size_t keep = longest - kSuffix;
        // Not inside a UTF-8 sequence, so that the temporary name still reads as text.
        while (keep > 0 && (static_cast<unsigned char>(name[baseStart + keep]) & 0xC0) == 0x80)
            --keep;
        stem = name.substr(0, baseStart + keep);
    }
    struct stat replaced;
    const bool keepMode = lstat(name.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = stem + kMark;
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[pick() % (sizeof kLetters - 1)];
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : 0666);
        if (fd >= 0) {
            if (keepMode && fchmod(fd, (replaced.st_mode & 0777) | S_IWUSR) != 0) {
                const int err = errno;
                close(fd);
                unlink(candidate.c_str());
                errno = err;
                return -1;
            }
            *temp = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int output_name_error(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    const size_t base = name.size() - (slash == std::string::npos ? 0 : slash + 1);
    const long limit = pathconf(folder_of(name).c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
    return base > longest || name.size() >= PATH_MAX ? ENAMETOOLONG : 0;
}

namespace {

// The container's writes on the temporary file's descriptor. The file keeps the last errno so
// that the failure can name the system's reason ("File too large").
struct OutputSink {
    int fd;
    int *lastErrno;
};

int sink_write(void *opaque, uint8_t *buf, int size)
{
    const OutputSink *sink = static_cast<const OutputSink *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = write(sink->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *sink->lastErrno = n < 0 ? errno : EIO;
            return AVERROR(*sink->lastErrno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t sink_seek(void *opaque, int64_t offset, int whence)
{
    const OutputSink *sink = static_cast<const OutputSink *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat sb;
        return fstat(sink->fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// Frees the container's I/O context made over a temporary file (not the descriptor).
void free_sink_io(AVIOContext **pb)
{
    if (!*pb)
        return;
    delete static_cast<OutputSink *>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

// Every file of the folders that hold the source (the title set's IFO, BUP and VOBs, the disc's
// VIDEO_TS files, other title sets): the output must be none of them, whatever name leads to it.
bool is_file_of_folder(const std::string &folder, const struct stat &out)
{
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = readdir(d)) {
        struct stat sb;
        if (fstatat(dirfd(d), e->d_name, &sb, 0) == 0 && sb.st_dev == out.st_dev && sb.st_ino == out.st_ino) {
            found = !S_ISDIR(sb.st_mode);
            if (found)
                break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::StatsFileName(const std::string &output, int stream_index)
{
    return output + ".ffmpeg2pass-" + std::to_string(stream_index) + ".log";
}

bool OutputFile::Allowed(const SourceSettings *source, const std::string &input, const std::string &name,
                         std::string *detail)
{
    struct stat out;
    const bool exists = stat(name.c_str(), &out) == 0;
    if (exists && !S_ISREG(out.st_mode)) {
        av_log(nullptr, AV_LOG_ERROR, "Output \"%s\" is not a regular file; it is left as it is.\n",
               name.c_str());
        *detail = "it is not a regular file";
        return false;
    }
    return !ShadowsSource(source, input, name, detail);
}

bool OutputFile::ShadowsSource(const SourceSettings *source, const std::string &input,
                               const std::string &name, std::string *detail)
{
    struct stat out;
    const bool exists = stat(name.c_str(), &out) == 0;
    std::vector<std::string> sources;
    if (source) {
        if (source->source_path[0])
            sources.emplace_back(source->source_path);
        for (int i = 0; i < source->part_count && i < 20; ++i)
            if (source->part_paths[i])
                sources.emplace_back(source->part_paths[i]);
    }
    if (!input.empty())
        sources.push_back(input);
    const std::string outFolder = folder_of(name);
    const std::string base = name.substr(name.find_last_of('/') + 1);
    struct stat outFolderStat;
    const bool outFolderKnown = stat(outFolder.c_str(), &outFolderStat) == 0;
    for (const std::string &s : sources) {
        struct stat in;
        const bool same =
            exists && stat(s.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        if (same || (exists && is_file_of_folder(folder_of(s), out))) {
            av_log(nullptr, AV_LOG_ERROR,
                   "Output \"%s\" is a file of the source \"%s\"; it is left as it is.\n", name.c_str(),
                   s.c_str());
            *detail = "it is a file of the source's folder";
            return true;
        }
        // The disc's files are looked up without regard to case: "vts_01_1.vob" beside
        // "VTS_01_1.VOB" would be read in its place by every later conversion of the disc. A folder
        // that holds no source has no disc files to shadow.
        const std::string resolved = disc_resolve_path(s);
        const std::string inFolder = folder_of(resolved);
        struct stat inFolderStat;
        if (outFolderKnown && stat(resolved.c_str(), &in) == 0 &&
            stat(inFolder.c_str(), &inFolderStat) == 0 && inFolderStat.st_dev == outFolderStat.st_dev &&
            inFolderStat.st_ino == outFolderStat.st_ino && disc_name_taken(inFolder, base)) {
            av_log(nullptr, AV_LOG_ERROR,
                   "Output \"%s\" would be taken for a disc file of the source \"%s\"; it is not written.\n",
                   name.c_str(), s.c_str());
            *detail = "its name is that of a disc file of the source's folder";
            return true;
        }
    }
    // Any other disc's folder likewise: the next conversion of that disc would read the output
    // in place of its own file.
    if (outFolderKnown && disc_folder_holds_title_sets(outFolder) && disc_name_taken(outFolder, base)) {
        av_log(nullptr, AV_LOG_ERROR,
               "Output \"%s\" would be taken for a disc file of the folder \"%s\"; it is not written.\n",
               name.c_str(), outFolder.c_str());
        *detail = "its name is that of a disc file of the folder it is written to";
        return true;
    }
    return false;
}

void OutputFile::Reset()
{
    ignore_file_size_signal();
    Discard();
    lastErrno_ = 0;
    started_ = committed_ = false;
}

bool OutputFile::Open(const std::string &name, AVFormatContext *oc, std::string *detail)
{
    fd_ = create_temporary_beside(name, &temp_);
    if (fd_ < 0) {
        *detail = std::strerror(errno);
        av_log(nullptr, AV_LOG_ERROR, "Output \"%s\" could not be created: %s\n", name.c_str(),
               detail->c_str());
        return false;
    }
    constexpr int kBufferSize = 32768;
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
    OutputSink *sink = buffer ? new OutputSink{fd_, &lastErrno_} : nullptr;
    oc->pb =
        sink ? avio_alloc_context(buffer, kBufferSize, 1, sink, nullptr, &sink_write, &sink_seek) : nullptr;
    if (!oc->pb) {
        delete sink;
        av_free(buffer);
        *detail = std::strerror(ENOMEM);
        return false;
    }
    // Left to itself the muxer empties the buffer after every packet, a write call for each few
    // hundred bytes of sound, and the MPEG muxers after every 2 KiB pack; the buffer is emptied
    // when full and at the end instead, and a failed write still ends the run there.
    oc->flush_packets = 0;
    oc->pb->min_packet_size = kBufferSize;
    started_ = true;
    return true;
}

FILE *OutputFile::CreateStats(const std::string &name)
{
    std::string temp;
    const int fd = create_temporary_beside(name, &temp);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fd >= 0 && !f)
        close(fd);
    if (fd >= 0)
        statsTemps_.emplace_back(temp, name);
    return f;
}

int OutputFile::ReadStats(const std::string &name, char **text)
{
    *text = nullptr;
    FILE *f = std::fopen(name.c_str(), "r");
    if (!f)
        return CONVERR_STATS_FILE;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::rewind(f);
    char *buf = size >= 0 ? static_cast<char *>(av_malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (!buf) {
        std::fclose(f);
        return CONVERR_STATS_MEMORY;
    }
    const size_t got = std::fread(buf, 1, static_cast<size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<size_t>(size)) {
        av_free(buf);
        errno = EIO;
        return CONVERR_STATS_FILE;
    }
    buf[size] = '\0';
    *text = buf;
    return 0;
}

int OutputFile::Commit(AVFormatContext *oc, const std::string &name)
{
    if (oc && oc->pb && fd_ >= 0) {
        avio_flush(oc->pb);
        const int r = oc->pb->error;
        free_sink_io(&oc->pb);
        if (r < 0)
            return r;
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            return AVERROR(errno);
    }
    // The statistics first: an output in place always has its statistics beside it.
    for (const auto &[temp, final_name] : statsTemps_)
        if (rename(temp.c_str(), final_name.c_str()) != 0)
            return AVERROR(errno);
    statsTemps_.clear();
    if (!temp_.empty() && rename(temp_.c_str(), name.c_str()) != 0)
        return AVERROR(errno);
    temp_.clear();
    committed_ = true;
    return 0;
}

void OutputFile::CloseIo(AVFormatContext *oc)
{
    if (oc && !(oc->oformat->flags & AVFMT_NOFILE) && oc->pb)
        free_sink_io(&oc->pb);
}

void ContainerFree::operator()(AVFormatContext *oc) const
{
    OutputFile::CloseIo(oc);
    avformat_free_context(oc);
}

void OutputFile::Discard()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
    for (const auto &temp : statsTemps_)
        unlink(temp.first.c_str());
    statsTemps_.clear();
}
